// What the main web view may show: the app's own pages only. A page script
// that sets `location` to another site would otherwise show that site inside
// the client's own window, where the user cannot tell it apart.
#pragma once

#include <string>
#include <string_view>

namespace ivz {

// Whether `url` is the origin itself or a page under it ("app://localhost",
// "app://localhost/…", "app://localhost?…", "app://localhost#…"). Anything
// else, look-alikes such as "app://localhost.example/" or
// "app://localhost@example/" included, is another site.
bool is_own_page(std::string_view url, std::string_view origin);

// The line logged on standard error for a refused navigation.
std::string refused_navigation_text(std::string_view url);

}  // namespace ivz
