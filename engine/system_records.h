// The system records an engine object writes when it goes: the engine's version and the languages its text
// file has.
#pragma once

#include "platform/core/types.h"

namespace vsd::engine {

// Writes "Quendar SAPI Version" from the module's version resource.
void WriteEngineVersion(HMODULE module);

// Creates "Software\Microsoft\Speech\Language" once, with one value per language that the text file has a
// section for.
void RegisterTextLanguages(HMODULE module);

}  // namespace vsd::engine
