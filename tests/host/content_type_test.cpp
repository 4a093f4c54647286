#include "host/content_type.h"

#include <gtest/gtest.h>

#include <string>

namespace ivz {
namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ContentType, HtmlIsOneOfSeventeenOpeningsFollowedBySpaceOrGreaterThan) {
  for (std::string_view html :
       {"<!DOCTYPE HTML>", "<!doctype html>", "  \t\r\n\f<html lang=fr>", "<HEAD>", "<script>",
        "<iframe ", "<h1>", "<div>", "<font>", "<table>", "<a href>", "<style>", "<title>", "<b>",
        "<body>", "<br>", "<p>", "<!-- x -->"}) {
    EXPECT_EQ(sniff_content_type(bytes(html)), "text/html") << html;
  }
  for (std::string_view other : {"<htmlx>", "<html", "<!doctypehtml>", "x<html>", "<a", "<span>",
                                 "\v<html>", "<h2>", "<!--x"}) {
    EXPECT_NE(sniff_content_type(bytes(other)), "text/html") << other;
  }
}

TEST(ContentType, SignaturesOfThePageAssetsAndCommonFormats) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {std::string_view("wOF2\0\1\0\0", 8), "application/font-woff"},
      {std::string_view("wOFF\0\1\0\0", 8), "application/font-woff"},
      {"\x89PNG\r\n\x1A\n....", "image/png"},
      {"GIF89a..", "image/gif"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"%PDF-1.7", "application/pdf"},
      {"PK\x03\x04rest", "application/zip"},
      {"MZ\x90\0", "application/vnd.microsoft.portable-executable"},
      {"\x7F" "ELF\2\1", "application/x-executable"},
      {std::string_view("\0asm\1\0\0\0", 8), "application/wasm"},
      {"<?xml version=\"1.0\"?>", "text/xml"},
      {"#!/bin/sh\n", "text/x-shellscript"},
      {std::string_view("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
  };
  for (const auto& [content, type] : cases) {
    EXPECT_EQ(sniff_content_type(bytes(content)), type) << type;
  }
  // Scripts and style sheets match nothing.
  for (std::string_view text : {"import{a}from\"./x.js\";", "(function(){})()", "@font-face{}",
                                ":root{--radius:.625rem}", ""}) {
    EXPECT_EQ(sniff_content_type(bytes(text)), std::nullopt) << text;
  }
}

TEST(ContentType, ExtensionTable) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.css", "text/css"},          {"a.less", "text/css"},
      {"a.sass", "text/css"},         {"a.styl", "text/css"},
      {"a.csv", "text/csv"},          {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},    {"a.mjs", "text/javascript"},
      {"a.json", "application/json"}, {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},         {"a.bin", "application/octet-stream"},
      {"a.rtf", "application/rtf"},   {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},        {"a.woff2", "text/html"},
      {"a.JS", "text/html"},          {"noextension", "application/octet-stream"},
      {"dir.v2/file", "text/html"},   {"a.", "text/html"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(content_type_by_extension(name), type) << name;
}

TEST(ContentType, SniffedTypeWinsExceptForSvgNames) {
  EXPECT_EQ(content_type_for("missing.js", bytes("<!doctype html><html>")), "text/html");
  EXPECT_EQ(content_type_for("font.bin", bytes("wOF2....")), "application/font-woff");
  EXPECT_EQ(content_type_for("icon.svg", bytes("<!doctype html><html>")), "image/svg+xml");
  EXPECT_EQ(content_type_for("index.js", bytes("export default 1")), "text/javascript");
}

}  // namespace
}  // namespace ivz
