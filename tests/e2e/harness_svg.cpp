// Draws the cells row by row: the background as one rectangle per run of
// cells of one colour, then every glyph as a text of its own in its cell, so
// that the columns line up whatever the font's width (renderers differ in
// how they place the glyphs of one text). Blinking is drawn as steady.
#include "tests/e2e/harness_svg.h"

#include <cstdint>
#include <cstdio>

#include "platform/cp437.h"

namespace {

constexpr int CellWidth = 9;
constexpr int CellHeight = 16;

// The 16 colours of the PC's text mode, in DOS order.
const char* const DosPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Number(int value) {
  return std::to_string(value);
}

}  // namespace

std::string TermScreenSvg(TermSession* session, std::string_view title) {
  const int rows = 25, cols = 80;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    Number(cols * CellWidth) + "\" height=\"" + Number(rows * CellHeight) +
                    "\" viewBox=\"0 0 " + Number(cols * CellWidth) + " " +
                    Number(rows * CellHeight) + "\" role=\"img\">\n<title>" + Escaped(title) +
                    "</title>\n<g shape-rendering=\"crispEdges\">\n";
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols;) {
      int bg = (TermCellAttr(session, col, row) >> 4) & 7;
      int end = col + 1;
      while (end < cols && ((TermCellAttr(session, end, row) >> 4) & 7) == bg) ++end;
      svg += "<rect x=\"" + Number(col * CellWidth) + "\" y=\"" + Number(row * CellHeight) +
             "\" width=\"" + Number((end - col) * CellWidth) + "\" height=\"" + Number(CellHeight) +
             "\" fill=\"" + DosPalette[bg] + "\"/>\n";
      col = end;
    }
  }
  svg +=
      "</g>\n<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"14\">\n";
  // The glyphs grouped by colour, each in its own cell.
  for (int fg = 0; fg < 16; ++fg) {
    std::string glyphs;
    for (int row = 0; row < rows; ++row) {
      for (int col = 0; col < cols; ++col) {
        uint8_t c = TermCellChar(session, col, row);
        if (c == ' ' || c == 0 || c == 0xFF || (TermCellAttr(session, col, row) & 15) != fg)
          continue;
        glyphs += "<text x=\"" + Number(col * CellWidth) + "\" y=\"" +
                  Number(row * CellHeight + 12) + "\">" + Escaped(platform::Cp437ToUtf8(c)) +
                  "</text>\n";
      }
    }
    if (!glyphs.empty())
      svg += "<g fill=\"" + std::string(DosPalette[fg]) + "\">\n" + glyphs + "</g>\n";
  }
  svg += "</g>\n</svg>\n";
  return svg;
}
