// The page the browser shows when the loopback callback completes a sign-in.

#include <string>
#include <string_view>
#include <vector>

#include "auth/callback_listener.hpp"
#include "build_settings.hpp"

namespace tw {
namespace {

// The application's mark (the same drawing as the window's and the page's icon): a cloud with a
// blue and a pink dot, a photo stack and a round download badge.
constexpr std::string_view kMarkSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="78 41 850 850" width="78" height="78">)svg"
    R"svg(<defs>)svg"
    R"svg(<linearGradient id="blue" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#49A5FF"/><stop offset="1" stop-color="#0057E7"/></linearGradient>)svg"
    R"svg(<linearGradient id="pink" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#FF4AA6"/><stop offset="1" stop-color="#E91E8F"/></linearGradient>)svg"
    R"svg(<linearGradient id="green" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#4BD8B7"/><stop offset="1" stop-color="#02A99A"/></linearGradient>)svg"
    R"svg(<linearGradient id="photo" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#83C4FF"/><stop offset="1" stop-color="#1262D6"/></linearGradient>)svg"
    R"svg(<filter id="shadow" x="-25%" y="-25%" width="150%" height="150%"><feDropShadow dx="0" dy="18" stdDeviation="18" flood-color="#0B1F4D" flood-opacity="0.16"/></filter>)svg"
    R"svg(<filter id="softShadow" x="-30%" y="-30%" width="160%" height="160%"><feDropShadow dx="0" dy="10" stdDeviation="12" flood-color="#0B1F4D" flood-opacity="0.12"/></filter>)svg"
    R"svg(<clipPath id="photoClip"><rect x="304" y="483" width="366" height="244" rx="20"/></clipPath>)svg"
    R"svg(</defs>)svg"
    R"svg(<path d="M240 545 C175 545 122 492 122 427 C122 361 175 308 241 308 C266 308 290 316 310 330 C346 243 432 184 532 184 C651 184 751 271 769 386 C833 391 884 444 884 510 C884 579 828 635 759 635 L272 635 C254 635 240 621 240 603Z" fill="none" stroke="url(#blue)" stroke-width="56" stroke-linecap="round" stroke-linejoin="round" opacity="0.97"/>)svg"
    R"svg(<circle cx="452" cy="386" r="44" fill="url(#blue)"/><circle cx="572" cy="386" r="44" fill="url(#pink)"/>)svg"
    R"svg(<g filter="url(#softShadow)" opacity="0.96">)svg"
    R"svg(<rect x="482" y="488" width="252" height="210" rx="24" fill="#EAF3FF" stroke="#FFFFFF" stroke-width="18" transform="rotate(8 608 593)"/>)svg"
    R"svg(<rect x="512" y="510" width="252" height="210" rx="24" fill="#D9EBFF" stroke="#FFFFFF" stroke-width="18" transform="rotate(14 638 615)"/>)svg"
    R"svg(</g>)svg"
    R"svg(<g filter="url(#shadow)"><rect x="282" y="461" width="410" height="288" rx="30" fill="#FFFFFF"/>)svg"
    R"svg(<g clip-path="url(#photoClip)"><rect x="304" y="483" width="366" height="244" fill="url(#photo)"/>)svg"
    R"svg(<circle cx="366" cy="548" r="33" fill="#FFFFFF" opacity="0.95"/>)svg"
    R"svg(<path d="M300 724 L410 595 C425 578 450 578 465 596 L530 672 L618 565 C637 542 672 544 688 570 L766 724Z" fill="#0B58C8" opacity="0.92"/>)svg"
    R"svg(<path d="M300 724 L442 658 C467 646 497 647 522 661 L638 724Z" fill="#063F9C" opacity="0.9"/>)svg"
    R"svg(</g></g>)svg"
    R"svg(<g filter="url(#shadow)"><circle cx="704" cy="675" r="102" fill="#FFFFFF"/><circle cx="704" cy="675" r="78" fill="url(#green)"/>)svg"
    R"svg(<path d="M704 617 L704 704" fill="none" stroke="#FFFFFF" stroke-width="34" stroke-linecap="round"/>)svg"
    R"svg(<path d="M657 672 L704 719 L751 672" fill="none" stroke="#FFFFFF" stroke-width="34" stroke-linecap="round" stroke-linejoin="round"/>)svg"
    R"svg(<path d="M666 747 L742 747" fill="none" stroke="#FFFFFF" stroke-width="22" stroke-linecap="round" opacity="0.95"/>)svg"
    R"svg(</g></svg>)svg";

// Standard base64 with '=' padding, used to embed the mark in the page. Each three input bytes
// become four alphabet characters, and a trailing one or two bytes become four characters ending
// in two or one '='. For example, the single byte 'M' (0x4D) gives "TQ==" and the two bytes "Ma"
// give "TWE=".
std::string base64(std::string_view bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Exact output length: every started group of three bytes yields four characters, so 4 bytes
  // reserve (4+2)/3*4 = 8 and 3 bytes reserve 4.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Only whole groups of three are taken here. Writing the bound as i + 3 <= size rather than i <=
  // size - 3 keeps it from wrapping round when fewer than three bytes remain; an empty input gives
  // an empty result.
  for (; i + 3 <= bytes.size(); i += 3) {
    // Each byte goes through unsigned char first, so that a byte of 0x80 or above is not
    // sign-extended where char is signed, which would set high bits across the 24-bit group.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    // Shifts of 18, 12, 6 and 0 take the four 6-bit pieces from the most significant down; masking
    // with 63 keeps each index inside the 64-character alphabet.
    for (int shift = 18; shift >= 0; shift -= 6)
      out += kAlphabet[(v >> shift) & 63];
  }
  // rest is 1 or 2 here, and the missing low bytes of the 24-bit group stay zero bits.
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    // The first two characters always carry the first byte's 8 bits (6 + 2). The third carries the
    // second byte's remaining bits only when there is one and is padding otherwise. The fourth is
    // always padding, since a tail never has a third byte.
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The page asks no other host for anything: the browser showing it is the member's own, and a
// font service would learn their address. The listener is gone once the page is sent, so the
// faces cannot come from it either; the styles name each family's fall-back face.
std::string build_page() {
  // The mark travels inside the page as a base64 data address, so the img element makes no request
  // of its own.
  const std::string logo = "data:image/svg+xml;base64," + base64(kMarkSvg);
  // One shared animation name and timing. Each rule below appends its own delay (.1s, .18s, .26s),
  // so the heading, text and footer fade in one after another after the brand, which has none.
  const std::string rise = "dlk-rise .5s ease";

  const std::vector<std::string> lines = {
      "<!DOCTYPE html>",
      "<html lang=\"en\">",
      "<head>",
      "<meta charset=\"utf-8\">",
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
      "<title>Tarnwick \u2014 Connected</title>",
      "<style>",
      "*{box-sizing:border-box}",
      "html,body{margin:0;height:100%}",
      "body{font-family:\"Hanken Grotesk\",system-ui,sans-serif;"
      "-webkit-font-smoothing:antialiased;-moz-osx-font-smoothing:grayscale}",
      "@keyframes dlk-pop{0%{transform:scale(.6);opacity:0}60%{transform:scale(1.08)}"
      "100%{transform:scale(1);opacity:1}}",
      "@keyframes dlk-rise{from{opacity:0;transform:translateY(10px)}"
      "to{opacity:1;transform:translateY(0)}}",
      "@keyframes dlk-draw{to{stroke-dashoffset:0}}",
      ".page{min-height:100vh;width:100%;display:flex;align-items:center;justify-content:center;"
      "padding:32px;background:"
      "radial-gradient(900px 480px at 50% -10%,rgba(255,0,132,0.10),transparent 60%),"
      "radial-gradient(700px 420px at 100% 110%,rgba(108,140,255,0.12),transparent 55%),"
      "#F4F5F8}",
      ".column{max-width:440px;width:100%;text-align:center;display:flex;flex-direction:column;"
      "align-items:center}",
      ".brand{display:flex;align-items:center;justify-content:center;gap:9px;"
      "margin-bottom:38px;animation:" +
          rise + " both}",
      ".brand img{width:26px;height:26px;display:block}",
      ".brand span{font-size:17px;font-weight:700;color:#15171C;letter-spacing:0.2px}",
      ".badge{width:78px;height:78px;border-radius:50%;background:#E7F7EF;display:flex;"
      "align-items:center;justify-content:center;"
      "animation:dlk-pop .5s cubic-bezier(.2,.8,.3,1.2) both}",
      ".badge path{stroke-dasharray:30;stroke-dashoffset:30;"
      "animation:dlk-draw .4s ease .35s forwards}",
      "h1{font-family:\"Instrument Serif\",Georgia,serif;font-weight:400;font-size:44px;"
      "line-height:1.05;color:#15171C;margin:26px 0 0;letter-spacing:0.3px;"
      "animation:" +
          rise + " .1s both}",
      "p{color:#5C636E;font-size:15.5px;line-height:1.55;margin:14px 0 0;max-width:380px;"
      "animation:" +
          rise + " .18s both}",
      ".footer{display:flex;align-items:center;justify-content:center;gap:8px;margin-top:30px;"
      "color:#9097A0;font-size:12.5px;font-family:\"Geist Mono\",ui-monospace,monospace;"
      "animation:" +
          rise + " .26s both}",
      ".dot{width:7px;height:7px;border-radius:50%;background:#10A05E;display:inline-block}",
      "</style>",
      "</head>",
      "<body>",
      "<div class=\"page\">",
      "<div class=\"column\">",
      "<div class=\"brand\"><img src=\"" + logo +
          "\" width=\"26\" height=\"26\" alt=\"\">"
          "<span>Tarnwick</span></div>",
      "<div class=\"badge\"><svg width=\"40\" height=\"40\" viewBox=\"0 0 24 24\" fill=\"none\" "
      "aria-hidden=\"true\"><path d=\"m5 12 5 5L20 6\" stroke=\"#10A05E\" stroke-width=\"2.6\" "
      "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg></div>",
      "<h1>You're all set.</h1>",
      "<p>Tarnwick is now connected to your Flickr account. You can close this tab and head back "
      "to the app \u2014 your photosets are waiting.</p>",
      "<div class=\"footer\"><span class=\"dot\"></span><span>Authorized via " +
          std::string(build::kFlickrDomain) + "</span></div>",
      "</div>",
      "</div>",
      "</body>",
      "</html>",
  };
  // Every line, the last one included, ends in CR LF, so the page ends with a line break and its
  // size counts two bytes per line beyond the text.
  std::string page;
  for (const std::string& line : lines)
    page += line + "\r\n";
  return page;
}

}  // namespace

// Built on the first call and kept for the program's life. A function-local static is initialised
// once even when threads call at the same time, so every caller gets the same string by reference.
const std::string& confirmation_page() {
  static const std::string page = build_page();
  return page;
}

// The complete HTTP answer: status line, headers, a blank line, then the page. Content-Length is
// page.size(), a count of bytes rather than characters, so multi-byte characters in the page are
// counted as their bytes. Connection: close tells the browser not to reuse the connection after
// this one reply.
const std::string& callback_reply() {
  static const std::string reply = [] {
    // Going through confirmation_page() shares the one built page and makes sure it exists before
    // the reply is assembled.
    const std::string& page = confirmation_page();
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(page.size()) +
           "\r\n"
           "Connection: close\r\n"
           "\r\n" +
           page;
  }();
  return reply;
}

}  // namespace tw
