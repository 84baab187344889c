#include "support/neutral_services.h"

namespace {

NeutralGameServices NeutralGame;
NeutralInterpreterServices NeutralInterpreter;

} // namespace

void InstallNeutralGameServices() {
    SetGameServices(&NeutralGame);
}

void InstallNeutralInterpreterServices() {
    SetInterpreterServices(&NeutralInterpreter);
}

void InstallNeutralServices() {
    InstallNeutralGameServices();
    InstallNeutralInterpreterServices();
}
