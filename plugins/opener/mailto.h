#pragma once

#include <string>
#include <string_view>

namespace dorvi::plugins::opener {

// A mailto: address with only the header fields a message may be prefilled with (to, cc,
// bcc, subject, body); anything else, such as the attach fields that several mail clients
// honour, is removed before the address reaches the desktop's mail client. Other addresses
// are returned unchanged.
std::string without_unsafe_mailto_fields(std::string_view url);

}  // namespace dorvi::plugins::opener
