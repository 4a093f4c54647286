// The standard reason phrases of HTTP status codes. Responses are described
// with these, never with the phrase a server chose to send.
#pragma once

#include <string_view>

namespace ivz::net {

// "OK" for 200, "Not Found" for 404; "" for a code without a standard phrase.
std::string_view reason_phrase(int status);

}  // namespace ivz::net
