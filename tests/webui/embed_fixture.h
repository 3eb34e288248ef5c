// The table that embedgen writes for tests/fixtures/webui-embed at build time.
#pragma once

#include <span>

#include "webui/embedded_files.h"

namespace auralcrate::webui::fixture {

std::span<const EmbeddedFile> embeddedFiles();

}  // namespace auralcrate::webui::fixture
