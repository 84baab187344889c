#include "support/sound_front_fixture.h"

#include <fstream>

#include "support/wave_writer.h"

void SoundFrontTest::SetUp() {
    SoundTest::SetUp();
    GameFolder = folder_.Path().string() + "/";
    DataFolder = GameFolder;
    SEandBGM = 3;
    FrameFactor = 1;
    GameRuntime.spareStarts = {0, 0, 0};
    GameRuntime.spareCounters = {0, 0, 0};
    GameRuntime.midiPaused = false;
    GlobalSystemState.volumeCorrections = {100, 100, 100};
    GlobalSystemState.bgmNumber = -1;
    GlobalSystemState.bgsNumber = -1;
    GlobalSystemState.bgmFileName.clear();
    GlobalSystemState.bgsFileName.clear();
    SystemDatabase = Database();
    SystemDatabase.kind = kSystemDatabase;
    SystemDatabase.types.resize(4);
    for (int32_t kind = 0; kind < 3; ++kind) {
        SetList(kind, {});
    }
    MidiAvailable = 0;
    SetMidiPlayerProvider(nullptr);
    UnloadMidiPlayer();
    GameSound = Game_Sound();
    GameSound.ResizeLists();
}

void SoundFrontTest::TearDown() {
    GameSound = Game_Sound();
    SetMidiPlayerProvider(nullptr);
    UnloadMidiPlayer();
    MidiAvailable = 0;
    SystemDatabase = Database();
    SoundTest::TearDown();
}

void SoundFrontTest::WriteFile(const std::string &name, const std::vector<uint8_t> &bytes) const {
    folder_.Write(name, std::string(bytes.begin(), bytes.end()));
}

void SoundFrontTest::SetList(int32_t kind, const std::vector<SoundEntry> &entries) {
    DatabaseTypeData &type = SystemDatabase.types[static_cast<size_t>(kind + 1)];
    type.itemKinds = {kStringItemKind, kNumberItemKind, kNumberItemKind + 1, kNumberItemKind + 2};
    type.data.clear();
    for (const SoundEntry &entry : entries) {
        DatabaseEntry datum;
        datum.strings = {entry.name};
        datum.numbers = {entry.volume, entry.tempo, entry.item3};
        type.data.push_back(datum);
    }
    for (int i = 0; i < kFileNameSlots; ++i) {
        DatabaseEntry datum;
        datum.strings = {""};
        datum.numbers = {0, 0, 0};
        type.data.push_back(datum);
    }
    GameRuntime.spareStarts[static_cast<size_t>(kind)] = static_cast<int32_t>(entries.size());
}

int32_t SoundFrontTest::Loaded(int32_t kind, int32_t number) {
    const auto &byNumber = GameSound.handleByNumber[kind];
    const auto it = byNumber.find(number);
    return it != byNumber.end() ? it->second : 0;
}

void SoundFrontTest::Updates(int count) {
    for (int i = 0; i < count; ++i) {
        GameSound.Update();
    }
}

std::vector<uint8_t> ShortEffect(int64_t frames) {
    return MakeWave(WaveSpec{}, RampPcm16(frames));
}
