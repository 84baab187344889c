/*
 * Holds one neutral game table, interpreter table and silent map sound for the whole process, and
 * installs them by pointer, singly or all three together.
 */
#include "support/neutral_services.h"

namespace {

NeutralGameServices NeutralGame;
NeutralInterpreterServices NeutralInterpreter;
SilentMapSound Silent;

} // namespace

void InstallNeutralGameServices() {
    SetGameServices(&NeutralGame);
}

void InstallNeutralInterpreterServices() {
    SetInterpreterServices(&NeutralInterpreter);
}

void InstallSilentMapSound() {
    SetMapSoundServices(&Silent);
}

void InstallNeutralServices() {
    InstallNeutralGameServices();
    InstallNeutralInterpreterServices();
    InstallSilentMapSound();
}
