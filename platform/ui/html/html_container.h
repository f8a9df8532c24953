// The rendering library's drawing container on the handset's framebuffer: fonts through the
// window system's font service, text, backgrounds, borders and list markers through its
// drawing calls. Images are not shown (their size is taken as empty).
#pragma once

#include <litehtml/litehtml.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ui/gdi.h"

namespace handset {

class HtmlContainer : public litehtml::document_container {
  public:
    HtmlContainer();
    ~HtmlContainer();
    HtmlContainer(const HtmlContainer&) = delete;
    HtmlContainer& operator=(const HtmlContainer&) = delete;

    void SetViewSize(int width, int height) { width_ = width, height_ = height; }
    // The device folder ("\\Program Files\\Belltide\\") relative style sheets are read from.
    void SetBaseFolder(std::string deviceFolder) { baseFolder_ = std::move(deviceFolder); }
    const std::string& Caption() const { return caption_; }

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr font) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override { return 12; }
    const litehtml::tchar_t* get_default_font_name() const override { return "DejaVu Sans"; }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*,
                        litehtml::size& sz) override {
        sz.width = 0, sz.height = 0;
    }
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                      const litehtml::position& drawPos, bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override {
        caption_ = caption ? caption : "";
    }
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                    litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool,
                  bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(
        const litehtml::tchar_t*, const litehtml::string_map&,
        const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en", culture = "";
    }

  private:
    HDC measure_ = nullptr;  // a screen context kept for measuring text
    int width_ = 240;
    int height_ = 320;
    std::string baseFolder_;
    std::string caption_;
};

// Reads a regular file of the handset whole, by device path: the path is resolved by the
// device-path service (so a link out of the handset is refused), and a FIFO, socket or device
// is refused at once instead of being waited on. False when it cannot be read, or is larger
// than a help page or style sheet can be (kMaxDocumentBytes).
inline constexpr size_t kMaxDocumentBytes = 4u << 20;
bool ReadDeviceDocument(std::string_view devicePath, std::string* contents);

}  // namespace handset
