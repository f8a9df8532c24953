// The viewer's own master style sheet. The rendering library brings none: without one every
// element would be inline and the document's title would be drawn as text. Sizes suit a
// 240-pixel-wide screen and a 12-pixel body font.
#include "platform/ui/html/default_style.h"

namespace handset {

const char* DefaultStyleSheet() {
    // A raw string, so the quotes around family names need no escapes; the text ends at the first
    // closing parenthesis followed by css and a quote. The literal has static storage, so callers
    // must not free it.
    return R"css(
html, address, blockquote, body, center, dd, dir, div, dl, dt, fieldset, form, frameset,
h1, h2, h3, h4, h5, h6, hr, menu, ol, p, pre, ul, li, table, thead, tbody, tfoot, tr, td, th,
caption, section, article, header, footer, nav, aside, main, figure, figcaption, details,
summary {
    display: block;
}
head, title, meta, link, style, script, noscript, template, base { display: none; }
html { background-color: white; color: black; }
body { margin: 4px; font-family: "DejaVu Sans"; font-size: 12px; line-height: 1.2; }

h1 { font-size: 1.6em; margin: 0.4em 0; font-weight: bold; }
h2 { font-size: 1.35em; margin: 0.45em 0; font-weight: bold; }
h3 { font-size: 1.15em; margin: 0.5em 0; font-weight: bold; }
h4, h5, h6 { font-size: 1em; margin: 0.5em 0; font-weight: bold; }
p, blockquote, dl, pre, figure { margin: 0.5em 0; }
blockquote { margin-left: 1.5em; margin-right: 1.5em; }
center { text-align: center; }
hr { border: 1px inset gray; margin: 0.5em 0; }

ul, ol, menu, dir { margin: 0.5em 0; padding-left: 1.5em; }
ol { list-style-type: decimal; }
ul { list-style-type: disc; }
ul ul { list-style-type: circle; }
li { display: list-item; }
dd { margin-left: 1.5em; }
dt { font-weight: bold; }

b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
pre, code, kbd, samp, tt { font-family: "DejaVu Sans Mono"; }
pre { white-space: pre; }
small { font-size: 0.85em; }
big { font-size: 1.15em; }
sub { vertical-align: sub; font-size: 0.8em; }
sup { vertical-align: super; font-size: 0.8em; }
a:link, a:visited { color: #0033cc; text-decoration: underline; }
br { display: block; }
img { display: inline-block; }

table { display: table; border-spacing: 2px; border-collapse: separate; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
)css";
}

}  // namespace handset
