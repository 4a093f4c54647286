/*
 * Chooses the MIME type an answer is labelled with. content_type_for() sends ".svg" names straight
 * to the extension table; for other names the signature table is walked first and the extension
 * table serves as fallback. Each signature pairs a type with a function that receives the whole
 * content, so a matcher can look beyond the opening bytes. Matchers check the length before they
 * read, which makes short or empty content a plain mismatch. The tables are constant, and the
 * returned views point at string literals, so callers may keep them.
 */
#include "host/content_type.h"

#include <algorithm>
#include <array>
#include <string>

namespace ivz {
namespace {

using Bytes = std::span<const std::uint8_t>;
using Matcher = bool (*)(Bytes);

// Position in the table matters wherever two matchers accept the same bytes: CR2 stands before
// TIFF, WebM before Matroska, Opus before Ogg and EPUB before ZIP. Swapping such a pair would hide
// the narrower type. Lambdas in the table must not capture anything, or they no longer convert to
// the plain Matcher pointer.
struct FileSignature {
  std::string_view type;
  Matcher matches;
};

// True when `content` holds `magic` at `offset`; '?' in magic is not a
// wildcard: magic strings are compared byte for byte.
template <std::size_t N>
constexpr bool at(Bytes content, std::size_t offset, const char (&magic)[N]) {
  // N includes the literal's terminating NUL, which is not part of the magic. Taking the array by
  // reference keeps NULs inside the literal: "\0asm" has N = 5 and compares four bytes, where
  // strlen would report 0.
  constexpr std::size_t size = N - 1;
  // This guards the reads below. "ustar" at 257, for instance, needs 262 bytes, so content of 261
  // bytes is turned away here.
  if (content.size() < offset + size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    // Plain char may be signed; without the cast "\xFF" would be compared as -1 and would not
    // equal the byte 255.
    if (content[offset + i] != static_cast<std::uint8_t>(magic[i])) return false;
  }
  return true;
}

// ISO base media files (MP4 family, HEIF, AVIF): "ftyp" at 4, then a brand.
bool ftyp_brand(Bytes c, std::initializer_list<std::string_view> brands) {
  // The box starts with a four-byte size, then "ftyp", then the major brand in bytes 8 to 11,
  // hence the minimum of 12. Compatible brands further on are not read: a file whose major brand
  // is "isom" counts as video/mp4 whatever else it lists.
  if (!at(c, 4, "ftyp") || c.size() < 12) return false;
  const std::string_view brand(reinterpret_cast<const char*>(c.data() + 8), 4);
  // All four bytes take part in the comparison, so shorter brands must be padded with spaces in
  // the lists, as in "qt  " or "M4V ".
  return std::find(brands.begin(), brands.end(), brand) != brands.end();
}

// Bytes 4 to 7 hold the chunk length and are skipped. The array type of kind admits only
// four-character literals, so a form type of the wrong length does not compile.
bool riff_of(Bytes c, const char (&kind)[5]) { return at(c, 0, "RIFF") && at(c, 8, kind); }

bool is_mpeg_audio(Bytes c) {
  // Either an ID3 tag or a bare frame header. The mask 0xE6 keeps the remaining sync bits and the
  // two layer bits: 0xFB & 0xE6 = 0xE2 is Layer III and matches. An AAC header with 0xF1 gives
  // 0xE0 and falls through to the audio/aac entry, where 0xF1 & 0xF6 = 0xF0.
  return at(c, 0, "ID3") || (c.size() >= 2 && c[0] == 0xFF && (c[1] & 0xE6) == 0xE2);
}

// A tar file has no magic at its start; the mark sits inside the first header block. Stopping
// after "ustar" accepts both the POSIX and the GNU form, which differ in the bytes that follow.
bool is_tar(Bytes c) { return at(c, 257, "ustar"); }

bool is_mach_o(Bytes c) {
  // The 32-bit and 64-bit magic numbers, each in both byte orders, then the header of universal
  // binaries.
  return at(c, 0, "\xFE\xED\xFA\xCE") || at(c, 0, "\xFE\xED\xFA\xCF") ||
         at(c, 0, "\xCE\xFA\xED\xFE") || at(c, 0, "\xCF\xFA\xED\xFE") ||
         at(c, 0, "\xCA\xFE\xBA\xBE");
}

// The 17 tag openings of the HTML sniffing rule, compared without regard to
// ASCII case after leading white space and followed by ">" or a space.
constexpr std::array<std::string_view, 17> kHtmlOpenings = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A",             "<STYLE", "<TITLE", "<B",   "<BODY",   "<BR",     "<P", "<!--"};

bool is_html(Bytes c) {
  std::size_t start = 0;
  // Content made up only of white space ends with start at the size; the length test below then
  // rejects every opening.
  while (start < c.size() && (c[start] == '\t' || c[start] == '\n' || c[start] == '\f' ||
                              c[start] == '\r' || c[start] == ' ')) {
    ++start;
  }
  for (auto opening : kHtmlOpenings) {
    // The extra byte is the terminator read after the comparison. The loop goes on instead of
    // giving up because a later opening may be shorter: "<P>" is too short for "<!DOCTYPE HTML"
    // but matches "<P".
    if (c.size() < start + opening.size() + 1) continue;
    bool same = true;
    for (std::size_t i = 0; i < opening.size() && same; ++i) {
      const auto byte = c[start + i];
      // Only the content is folded to upper case, so entries of kHtmlOpenings must be written in
      // capitals. 'h' is 104 and becomes 72, 'H'.
      const auto upper = (byte >= 'a' && byte <= 'z') ? byte - 32 : byte;
      same = upper == static_cast<std::uint8_t>(opening[i]);
    }
    const auto next = c[start + opening.size()];
    // The terminator keeps short openings from claiming longer tags. "<BODY>" agrees with "<B" but
    // continues with "O", so the search moves on to "<BODY"; "<article>" agrees with "<A" and
    // matches nothing.
    if (same && (next == '>' || next == ' ')) return true;
  }
  return false;
}

// Ordered by kind: executables, images, video, audio, fonts, documents,
// archives and other formats, then the text formats. The first match wins.
constexpr FileSignature kSignatures[] = {
    // executables
    {"application/wasm", [](Bytes c) { return at(c, 0, "\0asm"); }},
    {"application/vnd.microsoft.portable-executable", [](Bytes c) { return at(c, 0, "MZ"); }},
    {"application/x-executable", [](Bytes c) { return at(c, 0, "\x7F" "ELF"); }},
    {"application/x-mach-binary", is_mach_o},
    {"application/vnd.android.dex", [](Bytes c) { return at(c, 0, "dex\n"); }},
    {"application/vnd.android.dey", [](Bytes c) { return at(c, 0, "dey\n"); }},
    {"application/x-shockwave-flash",
     [](Bytes c) { return at(c, 0, "FWS") || at(c, 0, "CWS") || at(c, 0, "ZWS"); }},
    // images
    {"image/jpeg", [](Bytes c) { return at(c, 0, "\xFF\xD8\xFF"); }},
    {"image/jp2", [](Bytes c) { return at(c, 0, "\0\0\0\x0CjP  \r\n\x87\n"); }},
    {"image/png", [](Bytes c) { return at(c, 0, "\x89PNG\r\n\x1A\n"); }},
    {"image/gif", [](Bytes c) { return at(c, 0, "GIF87a") || at(c, 0, "GIF89a"); }},
    {"image/webp", [](Bytes c) { return riff_of(c, "WEBP"); }},
    {"image/x-canon-cr2", [](Bytes c) { return at(c, 0, "II*\0") && at(c, 8, "CR"); }},
    {"image/tiff", [](Bytes c) { return at(c, 0, "II*\0") || at(c, 0, "MM\0*"); }},
    {"image/bmp", [](Bytes c) { return at(c, 0, "BM") && c.size() > 14; }},
    {"image/vnd.ms-photo", [](Bytes c) { return at(c, 0, "II\xBC"); }},
    {"image/vnd.adobe.photoshop", [](Bytes c) { return at(c, 0, "8BPS"); }},
    {"image/vnd.microsoft.icon", [](Bytes c) { return at(c, 0, "\0\0\x01\0"); }},
    {"image/heif", [](Bytes c) { return ftyp_brand(c, {"heic", "heix", "mif1", "msf1"}); }},
    {"image/avif", [](Bytes c) { return ftyp_brand(c, {"avif", "avis"}); }},
    {"image/jxl",
     [](Bytes c) { return at(c, 0, "\xFF\x0A") || at(c, 0, "\0\0\0\x0CJXL \r\n\x87\n"); }},
    {"image/x-icns", [](Bytes c) { return at(c, 0, "icns"); }},
    // video
    {"video/mp4", [](Bytes c) {
       // "isom" and its relatives are generic brands, while HEIF, AVIF, M4V, QuickTime and 3GPP
       // have entries of their own. A brand should appear in one list only, since the earlier
       // entry would win.
       return ftyp_brand(c, {"avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "isom",
                             "mmp4", "mp41", "mp42", "mp4v", "mp71", "MSNV", "NDAS", "NDSC",
                             "NSDH", "NDSM", "NDSP", "NDSS", "NDXC", "NDXH", "NDXM", "NDXP",
                             "NDXS", "F4V ", "F4P "});
     }},
    {"video/x-m4v", [](Bytes c) { return ftyp_brand(c, {"M4V ", "M4VH", "M4VP"}); }},
    {"video/quicktime",
     [](Bytes c) { return ftyp_brand(c, {"qt  "}) || at(c, 4, "moov") || at(c, 4, "mdat"); }},
    {"video/3gpp", [](Bytes c) { return ftyp_brand(c, {"3gp4", "3gp5", "3gp6", "3gs7"}); }},
    {"video/webm", [](Bytes c) { return at(c, 0, "\x1A\x45\xDF\xA3") && c.size() > 40 &&
                                        std::string_view(reinterpret_cast<const char*>(c.data()),
                                                         std::min<std::size_t>(c.size(), 64))
                                                .find("webm") != std::string_view::npos; }},
    {"video/x-matroska", [](Bytes c) { return at(c, 0, "\x1A\x45\xDF\xA3"); }},
    {"video/x-msvideo", [](Bytes c) { return riff_of(c, "AVI "); }},
    {"video/x-ms-wmv", [](Bytes c) { return at(c, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"); }},
    {"video/mpeg", [](Bytes c) { return at(c, 0, "\0\0\x01\xBA") || at(c, 0, "\0\0\x01\xB3"); }},
    {"video/x-flv", [](Bytes c) { return at(c, 0, "FLV\x01"); }},
    // audio
    {"audio/midi", [](Bytes c) { return at(c, 0, "MThd"); }},
    {"audio/mpeg", is_mpeg_audio},
    {"audio/m4a", [](Bytes c) { return ftyp_brand(c, {"M4A "}) || at(c, 4, "ftypM4A"); }},
    {"audio/opus", [](Bytes c) { return at(c, 0, "OggS") && at(c, 28, "OpusHead"); }},
    {"audio/ogg", [](Bytes c) { return at(c, 0, "OggS"); }},
    {"audio/x-flac", [](Bytes c) { return at(c, 0, "fLaC"); }},
    {"audio/x-wav", [](Bytes c) { return riff_of(c, "WAVE"); }},
    {"audio/amr", [](Bytes c) { return at(c, 0, "#!AMR\n"); }},
    {"audio/aac", [](Bytes c) { return c.size() >= 2 && c[0] == 0xFF && (c[1] & 0xF6) == 0xF0; }},
    {"audio/x-aiff", [](Bytes c) { return at(c, 0, "FORM") && at(c, 8, "AIFF"); }},
    {"audio/x-dsf", [](Bytes c) { return at(c, 0, "DSD "); }},
    {"audio/x-ape", [](Bytes c) { return at(c, 0, "MAC "); }},
    // fonts
    {"application/font-woff", [](Bytes c) { return at(c, 0, "wOFF"); }},
    {"application/font-woff", [](Bytes c) { return at(c, 0, "wOF2"); }},
    {"application/font-sfnt", [](Bytes c) { return at(c, 0, "\0\x01\0\0\0"); }},
    {"application/font-sfnt", [](Bytes c) { return at(c, 0, "OTTO\0"); }},
    // documents
    {"application/pdf", [](Bytes c) { return at(c, 0, "%PDF"); }},
    {"application/rtf", [](Bytes c) { return at(c, 0, "{\\rtf"); }},
    {"application/x-ole-storage", [](Bytes c) { return at(c, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }},
    {"application/postscript", [](Bytes c) { return at(c, 0, "%!"); }},
    {"application/epub+zip",
     [](Bytes c) { return at(c, 0, "PK\x03\x04") && at(c, 30, "mimetypeapplication/epub+zip"); }},
    // archives
    {"application/zip", [](Bytes c) {
       // Local file header, end of central directory and data descriptor marks. An archive without
       // entries begins directly with the second. Formats packaged as ZIP are reported as
       // application/zip unless an earlier entry, such as the EPUB one, recognises them.
       return at(c, 0, "PK\x03\x04") || at(c, 0, "PK\x05\x06") || at(c, 0, "PK\x07\x08");
     }},
    {"application/x-tar", is_tar},
    {"application/vnd.rar", [](Bytes c) { return at(c, 0, "Rar!\x1A\x07"); }},
    {"application/gzip", [](Bytes c) { return at(c, 0, "\x1F\x8B\x08"); }},
    {"application/x-bzip2", [](Bytes c) { return at(c, 0, "BZh"); }},
    {"application/x-7z-compressed", [](Bytes c) { return at(c, 0, "7z\xBC\xAF\x27\x1C"); }},
    {"application/x-xz", [](Bytes c) { return at(c, 0, "\xFD" "7zXZ\0"); }},
    {"application/x-lzip", [](Bytes c) { return at(c, 0, "LZIP"); }},
    {"application/vnd.ms-cab-compressed",
     [](Bytes c) { return at(c, 0, "MSCF\0\0\0\0") || at(c, 0, "ISc("); }},
    {"application/x-rpm", [](Bytes c) { return at(c, 0, "\xED\xAB\xEE\xDB"); }},
    {"application/zstd", [](Bytes c) { return at(c, 0, "\x28\xB5\x2F\xFD"); }},
    {"application/x-lz4", [](Bytes c) { return at(c, 0, "\x04\x22\x4D\x18"); }},
    {"application/x-compress", [](Bytes c) { return at(c, 0, "\x1F\xA0") || at(c, 0, "\x1F\x9D"); }},
    {"application/x-unix-archive", [](Bytes c) { return at(c, 0, "!<arch>\n"); }},
    {"application/x-cpio", [](Bytes c) { return at(c, 0, "\xC7\x71") || at(c, 0, "070707"); }},
    {"application/x-apple-diskimage", [](Bytes c) { return at(c, 0, "koly"); }},
    {"application/vnd.sqlite3", [](Bytes c) { return at(c, 0, "SQLite format 3\0"); }},
    {"application/x-nintendo-nes-rom", [](Bytes c) { return at(c, 0, "NES\x1A"); }},
    {"application/x-google-chrome-extension", [](Bytes c) { return at(c, 0, "Cr24"); }},
    {"application/vnd.ms-htmlhelp", [](Bytes c) { return at(c, 0, "ITSF\x03\0\0\0"); }},
    {"application/x-x509-ca-cert", [](Bytes c) { return at(c, 0, "-----BEGIN CERTIFICATE-----"); }},
    {"application/x-java-keystore", [](Bytes c) { return at(c, 0, "\xFE\xED\xFE\xED"); }},
    // text formats
    {"text/html", is_html},
    {"text/xml", [](Bytes c) { return at(c, 0, "<?xml "); }},
    {"text/x-shellscript", [](Bytes c) { return at(c, 0, "#!/"); }},
};

// The extension is stored without its dot and in lower case. The comparison is exact, so "CSS"
// does not find "css".
struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

// Style sheets, scripts, JSON and plain text have no signature in kSignatures, so for them this
// table normally decides. Extensions are unique here, which makes the order of entries irrelevant.
constexpr ExtensionType kExtensionTypes[] = {
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> content) {
  // A linear walk, because the order carries meaning. Content that matches nothing, including
  // empty content, gives nullopt and leaves the choice to the caller.
  for (const auto& signature : kSignatures) {
    if (signature.matches(content)) return signature.type;
  }
  return std::nullopt;
}

std::string_view content_type_by_extension(std::string_view name) {
  // Only the part after the last dot counts: "app.min.js" is looked up as "js". A name ending in a
  // dot has an empty extension, which is not in the table and so ends as "text/html".
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const auto extension = name.substr(dot + 1);
  for (const auto& entry : kExtensionTypes) {
    if (entry.extension == extension) return entry.type;
  }
  return "text/html";
}

std::string_view content_type_for(std::string_view name, std::span<const std::uint8_t> content) {
  // This must come before sniffing: an SVG file that opens with "<?xml " would otherwise be
  // labelled text/xml.
  if (name.ends_with(".svg")) return content_type_by_extension(name);
  const auto sniffed = sniff_content_type(content);
  // The bytes outrank the name. When "missing.js" is answered with a document that starts with
  // "<!doctype html>", the type is text/html and not text/javascript.
  if (!sniffed || *sniffed == "text/plain") return content_type_by_extension(name);
  return *sniffed;
}

}  // namespace ivz
