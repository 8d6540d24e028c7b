#pragma once
// The files compiled into the program (cmake/EmbedFiles.cmake): the page, the
// window's icon images and the trusted roots.
#include <span>

#include "base/embedded.hpp"

namespace orvan {

std::span<const EmbeddedFile> page_files();
std::span<const EmbeddedFile> icon_files();
std::span<const EmbeddedFile> compiled_in_roots();

}  // namespace orvan
