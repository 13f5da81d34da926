// A second process of the device: reads commands from standard input and answers one line each.
//   save KIND NAME   writes a one-record list of that kind (waits for the kind's mutex)
//   hold KIND        loads the kind's list and keeps it (and its mutex) until the process ends
//   churn KIND N     answers "churning", then saves lists of N records named "Alpha" and of N named "Beta" in
//                    turn until it is killed
//   quit
#include <iostream>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "contracts/tag_database.h"
#include "platform/core/text.h"

int main() {
    const vsd::UniqueTagDatabase db(VSDDB_Init(u"\\Windows"));
    std::string command;
    while (std::cin >> command && command != "quit") {
        if (command == "save") {
            int kind = 0;
            std::string name;
            std::cin >> kind >> name;
            vsd::WString text = vsd::FromUtf8(name);
            VSDDBObject record{7, static_cast<uint8_t>(text.size()), 0, 0, text.data(), nullptr};
            std::cout << "saved " << VSDDB_SaveDBObjectFile(db.get(), kind, 1, &record) << std::endl;
        } else if (command == "churn") {
            int kind = 0, count = 0;
            std::cin >> kind >> count;
            std::vector<vsd::WString> names{u"Alpha", u"Beta"};
            std::vector<VSDDBObject> records(static_cast<std::size_t>(count));
            std::cout << "churning" << std::endl;
            for (std::size_t turn = 0;; ++turn) {
                auto& name = names[turn % 2];
                for (int i = 0; i < count; ++i)
                    records[i] =
                        VSDDBObject{i + 1, static_cast<uint8_t>(name.size()), 0, 0, name.data(), nullptr};
                VSDDB_SaveDBObjectFile(db.get(), kind, count, records.data());
            }
        } else if (command == "hold") {
            int kind = 0;
            int32_t count = 0;
            std::cin >> kind;
            std::cout << "held " << VSDDB_GetAllObject(db.get(), kind, &count, nullptr, FALSE, FALSE)
                      << std::endl;
        }
    }
    return 0;
}
