#pragma once

#include <stdexcept>

namespace koyomira {

// Raised when a picture file cannot be read: its text says why in a few
// English words ("picture is too large", "JPEG data cut short"). Whoever
// asked for the picture decides whether and how to tell the user.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace koyomira
