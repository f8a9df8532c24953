// An entry's payload: the client's opaque bytes. A payload as short as a profile name is kept
// inside the entry itself, so that loading a schedule of such entries allocates nothing per
// entry; a longer one is kept on the heap. Read like a std::vector<uint8_t> and comparable
// with one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace belltide {

class PayloadBytes {
  public:
    using value_type = uint8_t;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;
    // "Automatic" with its terminator in UTF-16, the longest of the phone's own profile names.
    static constexpr size_t kInlineBytes = 22;

    PayloadBytes() = default;
    // Implicit both ways: a payload is given and read as the bytes it holds.
    PayloadBytes(const std::vector<uint8_t>& bytes) { assign(bytes.begin(), bytes.end()); }
    PayloadBytes(std::initializer_list<uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
    PayloadBytes(const PayloadBytes&) = default;
    PayloadBytes& operator=(const PayloadBytes&) = default;
    // What is moved from is left empty, wherever its bytes were kept.
    PayloadBytes(PayloadBytes&& other) noexcept
        : heap_(std::move(other.heap_)), size_(other.size_) {
        std::copy(other.inline_, other.inline_ + kInlineBytes, inline_);
        other.Forget();
    }
    PayloadBytes& operator=(PayloadBytes&& other) noexcept {
        if (this != &other) {
            heap_ = std::move(other.heap_);
            size_ = other.size_;
            std::copy(other.inline_, other.inline_ + kInlineBytes, inline_);
            other.Forget();
        }
        return *this;
    }

    void assign(size_t count, uint8_t value) {
        resize(0);
        resize(count);
        std::fill(begin(), end(), value);
    }
    template <std::input_iterator Iterator>
    void assign(Iterator first, Iterator last) {
        resize(static_cast<size_t>(std::distance(first, last)));
        std::copy(first, last, begin());
    }
    void resize(size_t size) {
        if (onHeap() || size > kInlineBytes) {
            if (!onHeap()) heap_.assign(inline_, inline_ + size_);
            heap_.resize(size);  // back inside the entry when it comes to nothing
        } else {
            std::fill(inline_ + std::min(size_, size), inline_ + size, uint8_t{0});
        }
        size_ = size;
    }
    void clear() {
        heap_.clear();
        heap_.shrink_to_fit();
        size_ = 0;
    }
    iterator insert(const_iterator at, std::initializer_list<uint8_t> bytes) {
        const size_t offset = static_cast<size_t>(at - data());
        resize(size_ + bytes.size());
        std::copy_backward(begin() + offset, end() - bytes.size(), end());
        std::copy(bytes.begin(), bytes.end(), begin() + offset);
        return begin() + offset;
    }

    uint8_t* data() { return onHeap() ? heap_.data() : inline_; }
    const uint8_t* data() const { return onHeap() ? heap_.data() : inline_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    uint8_t& operator[](size_t i) { return data()[i]; }
    uint8_t operator[](size_t i) const { return data()[i]; }

    operator std::vector<uint8_t>() const { return {begin(), end()}; }
    friend bool operator==(const PayloadBytes& a, const PayloadBytes& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    // The heap holds the bytes exactly when they outgrew the entry; the count says how many.
    bool onHeap() const { return !heap_.empty(); }
    void Forget() {
        heap_.clear();
        size_ = 0;
    }

    std::vector<uint8_t> heap_;
    size_t size_ = 0;
    uint8_t inline_[kInlineBytes] = {};
};

}  // namespace belltide
