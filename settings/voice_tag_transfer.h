// The model file's side of import and export, apart from any window or file: every used slot becomes a
// record of the export file, and every record of a sound file is stored under the owner it matches.
#pragma once

#include "recognizer/model_store.h"
#include "settings/tag_owners.h"
#include "settings/voice_tag_file.h"

namespace vsd {

struct ExportCount {
    int listed = 0;   // used slots of the model file
    int written = 0;  // records in the file (slots that could not be read, or whose owner has gone, are not)
};
// Appends a record for every used slot, in slot order, and corrects the file's count.
ExportCount ExportModelFile(const ModelStore& store, TagOwners& owners, VoiceTagFileWriter& file);

struct ImportCount {
    int stored = 0;
    int without_owner = 0;  // no contact, SIM entry or program of this phone matched
    int without_room = 0;   // an owner matched, but the model file had no room left
};
// Stores every record under the first owner it matches (replacing that owner's tag of the same number). A
// stored tag is written whole or not at all (the model file's own rule), and a tag it replaces goes in the
// same write.
ImportCount ImportIntoModelFile(const VoiceTagFileContents& file, ModelStore& store, TagOwners& owners);

}  // namespace vsd
