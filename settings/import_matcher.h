// ImportMatcher: who on this phone an imported voice tag belongs to. Contact OIDs and database ids differ
// between phones, so the tag is matched by its owner's name and number (or tag database data), in two passes:
//   contact record (types 1 to 10): first every contact with the same name (exact, case-sensitive) whose
//     number of the record's type is the record's number, then every contact with the same name that has a
//     number of that type;
//   SIM record (11) and program record (0): first every tag database object of that kind (SIM entries,
//     programs; never a contact) with the same name whose data the record's data begins with, then every
//     such object with the same name.
// The candidates come in that order, each once; the importer stores the tag under the first it can.
#pragma once

#include <vector>

#include "recognizer/types.h"
#include "settings/tag_owners.h"
#include "settings/voice_tag_file.h"

namespace vsd {

class ImportMatcher {
  public:
    // The contacts and objects are read once per import; numbers are asked of `owners` as needed.
    ImportMatcher(TagOwners& owners, bool needs_contacts);

    std::vector<TagId> Candidates(const VoiceTagRecord& record);

  private:
    std::vector<TagId> ContactCandidates(const VoiceTagRecord& record);
    std::vector<TagId> ObjectCandidates(const VoiceTagRecord& record, int kind);

    TagOwners& owners_;
    std::vector<OwnerContact> contacts_;
    std::vector<OwnerObject> objects_;
};

}  // namespace vsd
