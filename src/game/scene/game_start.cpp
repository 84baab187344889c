// The player's start, restart sequence, main loop and end.
#include "game/scene/game_start.h"
#include "game/scene/player_services.h"
#include "game/scene/system_keys.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "game/catalogue/catalogue.h"
#include "game/catalogue/game_language.h"
#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/save_file.h"
#include "game/data/system_state.h"
#include "game/data/tile_set.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/save_manager.h"
#include "game/map/game_map.h"
#include "game/map/game_player.h"
#include "game/map/map_scene.h"
#include "game/scene/data_location.h"
#include "game/scene/debug_views.h"
#include "game/scene/game_scene.h"
#include "game/scene/graphics_restore.h"
#include "game/scene/layer_calls.h"
#include "game/scene/save_hooks.h"
#include "game/scene/scene_pictures.h"
#include "game/scene/window_title.h"
#include "game/screen/picture_list.h"
#include "game/screen/screen_mask_layer.h"
#include "game/shell/debug_window.h"
#include "game/shell/download.h"
#include "game/shell/error_box.h"
#include "game/shell/error_log.h"
#include "game/shell/game_hooks.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_input.h"
#include "game/shell/game_replay.h"
#include "game/shell/game_runtime.h"
#include "game/shell/game_sound.h"
#include "game/shell/layer_setup.h"
#include "game/shell/midi_player.h"
#include "game/shell/midi_player_provider.h"
#include "game/shell/path_helpers.h"
#include "game/shell/program_restart.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "game/text/text_code_expansion.h"
#include "game/text/text_values.h"
#include "platform/font_backend.h"
#include "platform/message_box.h"
#include "rezov/base/char_code.h"
#include "rezov/base/log.h"
#include "rezov/base/process_end.h"
#include "rezov/base/thread.h"
#include "rezov/graphics/graphics_restore.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/input/input_state.h"
#include "rezov/sound/sound_control.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"
#include "rezov/window/window_mode.h"

std::string CommandLineCopy;
int32_t StartFlag = 0;
std::string SystemLanguageName;

namespace {

constexpr size_t kMaxTokens = 50;
constexpr size_t kExaminedTokens = 40;
constexpr size_t kTokenBytes = 255;

struct StandardSize {
    int32_t width;
    int32_t height;
};
constexpr StandardSize kStandardSizes[] = {{320, 240}, {640, 480},  {800, 600},  {848, 480},  {854, 480}, {960, 720},
                                           {960, 540}, {1024, 768}, {1024, 576}, {1280, 960}, {1280, 720}};

std::vector<std::string> privateFonts;
std::unique_ptr<Game_Scene> scene;
std::unique_ptr<Game_Player> hero;
int32_t savedSoftModeFlag = 0;
// Set once the start has read Game.ini: from then on every end writes it.
bool gameIniRead = false;
// Set once the layer has started: a layer that is no longer running after
// that ended on its own fatal error, and the end leaves it alone.
bool layerStarted = false;

// The game's end steps, run once by the process end (EndProcess) before the
// process ends with `code`: pending saves written, the download worker and
// the sound stopped, the layer released and ended, Game.ini written. After
// the display is lost the steps that would talk to it are left out.
void EndGame(int code);

void Log(const char *key) {
    WriteLogUtf8(GetLocalizedText(std::string_view(key)));
}

void Box(const char *caption, const char *key) {
    ShowPlatformMessageBox(GetLocalizedText(std::string_view(caption)), GetLocalizedText(std::string_view(key)));
}

// The language of the system from the locale variables: "Japanese" for ja,
// "English" for other set locales, empty when none is set.
std::string LocaleLanguageName() {
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return std::strncmp(value, "ja", 2) == 0 ? "Japanese" : "English";
        }
    }
    return {};
}

void AddPrivateFonts(const std::string &folder, const std::vector<std::string> &extensions, const std::string &prefix) {
    for (const std::string &extension : extensions) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
            std::string name = entry.path().filename().string();
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (lower.size() > extension.size() && lower.ends_with(extension)) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            if (PlatformAddPrivateFont((folder + name).c_str()) >= 0) {
                privateFonts.push_back(prefix + name);
            }
        }
    }
}

void ApplyGeometry() {
    TileSize = TileSizeFromSetting(GameInfo.Setting(0), TileSize);
    const ScreenGeometry geometry =
        ComputeScreenGeometry(GameInfo.Number(16), GameInfo.Number(17), GameInfo.Setting(21) >= 1);
    PixelScale = geometry.pixelScale;
    ScreenWidth = geometry.width;
    ScreenHeight = geometry.height;
    FrameFactor = ComputeFrameFactor(GameInfo.Setting(4));
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < commandLine.size() && tokens.size() < kMaxTokens) {
        while (i < commandLine.size() && std::isspace(static_cast<unsigned char>(commandLine[i]))) {
            ++i;
        }
        const size_t start = i;
        while (i < commandLine.size() && !std::isspace(static_cast<unsigned char>(commandLine[i]))) {
            ++i;
        }
        if (i > start) {
            tokens.emplace_back(commandLine.substr(start, std::min(i - start, kTokenBytes)));
        }
    }
    return tokens;
}

CommandLineOptions ReadCommandLineTokens(const std::vector<std::string> &tokens) {
    CommandLineOptions options;
    const size_t count = std::min(tokens.size(), kExaminedTokens);
    for (size_t i = 0; i < count && !tokens[i].empty(); ++i) {
        if (tokens[i] == "Test_Of_Main") {
            options.testPlay = true;
        } else if (tokens[i] == "-f") {
            options.dataFolder = (i + 1 < tokens.size() ? tokens[i + 1] : std::string()) + "/";
            ++i;
        } else if (tokens[i] == "Use_Debug_Window") {
            options.debugWindow = true;
        }
    }
    return options;
}

ScreenGeometry ComputeScreenGeometry(int32_t gameWidth, int32_t gameHeight, bool snap) {
    ScreenGeometry geometry;
    int32_t width = gameWidth;
    int32_t height = gameHeight;
    if (snap) {
        int32_t best = -1;
        for (const StandardSize &size : kStandardSizes) {
            const int32_t distance = std::abs(size.width - gameWidth) + std::abs(size.height - gameHeight);
            if (best < 0 || distance < best) {
                best = distance;
                width = size.width;
                height = size.height;
            }
        }
    }
    geometry.pixelScale = width == 320 && height == 240 ? 2 : 1;
    geometry.width = width * geometry.pixelScale;
    geometry.height = height * geometry.pixelScale;
    return geometry;
}

int32_t ComputeFrameFactor(int32_t framesPerSecond) {
    return std::max(1, 60 / std::max(1, framesPerSecond));
}

int32_t TileSizeFromSetting(int32_t setting, int32_t current) {
    return setting == 48 || setting == 40 || setting == 32 || setting == 16 ? setting : current;
}

void InstallGameAreas() {
    // First, before anything made here holds a thread: every exit from now on
    // ends without destroying static objects.
    SetProcessEndSteps(EndGame);
    InstallLayers();
    InstallEventInterpreter();
    InstallTextCodeHooks();
    InstallGameTextValues();
    InstallMapServices();
    InstallScenePictures();
    InstallPlayerServices();
    InstallHeroInput();
    InstallWindowInput();
    ShellHooks.pollInput = PollInputForErrorBox;
    RestartHooks.frameSkipLevel = [] { return FrameSkipLevel; };
    InstallSystemKeys();
    InstallDebugWindow();
    InstallDebugViews();
    InstallMidiPlayerProvider();
    InstallSaveHooks();
    // The pause of an inactive window holds the game too: it counts toward the frame limit.
    SetInactivePauseCheck(HeldPassReachesFrameLimit);
}

namespace {

// The MIDI player, when the game asks for it: a missing playback service is
// reported and the game plays without MIDI.
void StartMidiPlayer() {
    if (GameInfo.Setting(3) != 1) {
        return;
    }
    if (GetMidiPlayer().Load() == 1) {
        Box("初期化失敗",
            "実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。");
        MidiAvailable = 0;
        return;
    }
    GetMidiPlayer().OpenDevice(GameInfo.Setting(6) == 0 ? -1 : -1100);
}

} // namespace

double FitWindowScale(int32_t scaleSetting, int32_t fullWidth, int32_t fullHeight, int32_t screenWidth,
                      int32_t screenHeight) {
    double scale = (scaleSetting <= 0 ? 1000 : scaleSetting) * 0.001;
    if (screenWidth > 0 && screenHeight > 0) {
        const float fit = std::min(static_cast<float>(fullWidth) / static_cast<float>(screenWidth),
                                   static_cast<float>(fullHeight) / static_cast<float>(screenHeight));
        if (fit < scale) {
            scale = fit;
        }
    }
    return scale;
}

void ApplyDisplayAndWindowMode() {
    SelectStartDisplay(Display_Number);
    if (WindowModeFlag == -1) {
        SelectFullScreenKind2();
    } else if (WindowModeFlag == 0) {
        SetWindowStyleMode(2);
    }
    ChangeWindowMode(WindowModeFlag == 1 ? 1 : 0);
}

bool ExeFolderTooLong(std::u16string_view exeFolder) {
    return exeFolder.size() >= kExeFolderLimit;
}

int GameMain(const char *commandLine) {
    CommandLineCopy = commandLine != nullptr ? commandLine : "";
    RuntimeVersion = kRuntimeVersion;
    const std::vector<std::string> tokens = SplitCommandLine(CommandLineCopy);
    const CommandLineOptions options = ReadCommandLineTokens(tokens);
    TestPlay = options.testPlay ? 1 : 0;
    DataFolder = options.dataFolder;

    SelectUtf8CharCode();
    GameLanguage = kGameLanguageEnglish;
    SystemLanguageName = LocaleLanguageName();
    if (SystemLanguageName == "Japanese") {
        GameLanguage = kGameLanguageJapanese;
    }
    const std::u16string exeFolderW = GetExeFolderW();
    if (ExeFolderTooLong(exeFolderW)) {
        const std::string folder = GetExeFolder();
        std::string text = GetLocalizedText(
            std::string_view("起動されたフォルダのパスが長すぎて起動できませんでした。\r\n起動を中断します。\r\n\r\n%"
                             "s\r\n\r\n上のフォルダにゲームデータファイルを移動させて起動し直してみてください。"));
        const size_t at = text.find("%s");
        if (at != std::string::npos) {
            text.replace(at, 2, folder);
        }
        ShowPlatformMessageBox(GetLocalizedText(std::string_view("エラー")), text.c_str());
        return kGameMainAbort;
    }
    const std::string exeFolder = GetExeFolder();
    // Log.txt and every relative data path live in the executable's folder.
    std::error_code cdError;
    std::filesystem::current_path(exeFolder, cdError);
    SetLogFolder(exeFolder.c_str());
    SetLogTestPlay(TestPlay);
    SetLogOutputFromSetting();
    if (TestPlay != 0) {
        Log("Main 初期化開始\n");
    }
    // Keyboard and mouse are read through the layer's devices whenever they
    // can be made, not through the key state.
    EnableDirectInput();
    SetHardwareRendering(1);
    GameFolder = exeFolder + DataFolder;
    InstallDownloadedData(GameFolder);
    SetDownloadPlayTimeSource([] { return GlobalSystemState.playTime; });
    if (TestPlay != 0 && std::filesystem::exists(exeFolder + "Game_PosErrorStop.txt", cdError)) {
        PositionErrorSilenced = true;
    }

    if (LocateDataAtStart() != 0) {
        return kGameMainFailed;
    }

    // Games of data version 210 or less were made for the older volume curve.
    SetSoundVolumeMode(GameInfo.Number(15) <= 210 ? 1 : 0);
    SetBackgroundRunEnabled(1);
    for (size_t i : {15u, 16u}) {
        if (i < GameInfo.settings.size() && GameInfo.settings[i] < 4) {
            GameInfo.settings[i] = 4;
        }
    }
    if (TestPlay != 0) {
        Log("ゲーム基本情報ファイル読み込み完了\n");
    }
    ApplyGeometry();
    for (size_t i = 22; i <= 31 && i < GameInfo.settings.size(); ++i) {
        GameInfo.settings[i] = 1;
    }
    SetScreenSizeAndDepth(ScreenWidth, ScreenHeight, 32, 60);
    EnableWindowResizing();
    SetScreenStretchFilter(GameInfo.Setting(18) != 1 ? 1 : 0);
    int32_t frameSkip = 0;
    ReadGameIni(&StartFlag, &SoftModeFlag, &WindowModeFlag, &SEandBGM, &frameSkip);
    StartFrameSkipLevel = frameSkip;
    // The level in use until the restart sequence sets it (an end before
    // that writes it back as read).
    SetFrameSkipLevel(frameSkip);
    savedSoftModeFlag = SoftModeFlag;
    gameIniRead = true;
    GlobalSystemState.SetDefaults();

    // The display queries below and the library share one start of the video.
    StartLibraryVideoAhead();
    ApplyDisplayAndWindowMode();
    if (Old_DirectX_Use == 1) {
        ForceDirect3D9Plain();
    }
    if (StartFlag == 1) {
        WindowModeFlag = 1;
        ChangeWindowMode(1);
        Box("起動中です、初期化処理を行っています",
            "前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試"
            "しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n-"
            " または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。");
    }
    if (SoftModeFlag == 1) {
        SetHardwareRendering(0);
        SetUseDirect3D11(0);
    }
    WriteGameIni(1, 0);
    SetWindowStyleMode(7);
    UpdateWindowTitle(-1);
    SetWindowScaleFactors(1.0, -1.0);
    {
        int32_t fullWidth = 0;
        int32_t fullHeight = 0;
        if (GetFullScreenClientSize(&fullWidth, &fullHeight) == 0) {
            SetWindowScaleFactors(
                FitWindowScale(NextStartWindowScale, fullWidth, fullHeight, ScreenWidth, ScreenHeight), -1.0);
        }
    }

    // The library refuses a second start of the same game (by its window title).
    if (InitLibrary() == -1) {
        Box("エラー", "起動に失敗しました。\r\nすでにGame."
                      "exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、\r\n　Ct"
                      "rl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。");
        WriteGameIni(0, 0);
        return kGameMainFailed;
    }
    // This is the only player of the game now: temporary save files are left
    // only by a run that ended while it saved.
    RemoveStaleSaveTemporaries();
    WriteGameIni(0, 0);
    layerStarted = true;
    // Text and graphics follow the renderer really in use: a run that could
    // not get hardware rendering plays in software mode (Game.ini keeps the
    // player's own setting, kept when it was read).
    if (LayerRendersInSoftware()) {
        SoftModeFlag = 1;
    }
    UpdateWindowTitle(0);

    privateFonts.clear();
    AddPrivateFonts(exeFolder, {".ttf", ".ttc", ".otf", ".fnt"}, "");
    AddPrivateFonts(GameFolder, {".ttf", ".ttc"}, DataFolder);
    LocateGameData(1);

    SetWindowMessageHook(MainWindowHook);
    DeleteErrorLog();
    WriteLogUtf8("Start1\n");
    ClearMessageHookHandled();
    UpdateWindowTitle(1);
    RememberStartupMonitor();
    if (options.debugWindow && WindowModeFlag != 0) {
        OpenDebugWindow();
    }
    StartMidiPlayer();
    WriteLogUtf8("Start2\n");
    LoadDatabases(false);
    BuildDatabaseNameIndex();
    StartGameSound();

    scene = std::make_unique<Game_Scene>();
    CurrentScene = scene.get();
    scene->messageWindow.Setup();
    scene->choiceWindow.Setup();
    SetGraphicsRestoreCallback(RestoreGraphicsForLayer);
    if (TestPlay != 0) {
        Log("タイトル処理開始\n");
    }
    RunRestartSequence(true);
    RunMainLoop();
    ReleaseMapScene();
    CurrentScene = nullptr;
    scene.reset();
    ScenePlayer = nullptr;
    SetPlayer(nullptr);
    hero.reset();
    if (ShellHooks.flushPendingSaveWrites != nullptr) {
        ShellHooks.flushPendingSaveWrites();
    }
    return 0;
}

void RunRestartSequence(bool firstPass) {
    // The sprites point at the hero and the map's events, which are made anew.
    ReleaseMapScene();
    ReleaseAllGraphics();
    ReleaseLayerGraphics();
    // The old game's mask images, content and recorded operations go: a
    // graphics restore must not rebuild them into the new game.
    ReleaseMaskImages();
    GameRuntime.CreateScreenBuffers();
    scene->messageWindow.Setup();
    scene->choiceWindow.Setup();
    CreateMaskScreenUnused();
    if (GameInfo.Load(DataFolder + "BasicData/Game.dat", false) == 0) {
        GameInfo.Load(GetExeFolder() + "Game.dat", true);
    }
    if (!SystemLanguageName.empty() && SystemLanguageName != "Japanese") {
        GameLanguage = kGameLanguageEnglish;
    }
    SetBackgroundRunEnabled(GameInfo.Setting(19));
    ResizeCommonEventList(0);
    if (LoadCommonEventFile("BasicData/CommonEvent.dat") == 0) {
        ExitGame(kExitStartFailed);
    }
    UpdateWindowTitle(2);
    RestartGameSound();
    PrepareReplayForRestart();
    if (!firstPass || TestPlay != 0) {
        LoadDatabases(false);
    }
    LoadGameFontsAndIcons();
    GameRuntime = Game_Runtime{};
    GameRuntime.CreateScreenBuffers();
    SetSoundListSizes();
    {
        SystemState fresh;
        fresh.SetDefaults();
        GlobalSystemState.CopyFrom(fresh);
    }
    GlobalVariables.Reset();
    // The save files are read afresh; variables written into them in the
    // frame that ended the game reach their files first.
    FlushPendingSaveWrites();
    SaveManager = SaveManagerState{};
    SaveLoadedThisFrame = false;
    // A fresh hero with its start graphic, and a fresh map.
    hero = std::make_unique<Game_Player>();
    hero->SetGraphicName(GameInfo.Text(7));
    SetPlayer(hero.get());
    ScenePlayer = hero.get();
    GameMap = Game_Map{};
    LivePictures.Clear(true);
    GameInput.Reset();
    for (int32_t n = 1; n <= 4; ++n) {
        GlobalVariables.SetSystemVariable(n, -1);
    }
    hero->ApplyGameSettings();
    SetFrameSkipLevel(StartFrameSkipLevel);
    GameRuntime.sceneIndex = 1;
    GameRuntime.targetMap = SystemDatabase.GetNumber(7, 0, 0);
    GameRuntime.targetX = SystemDatabase.GetNumber(7, 0, 1) * 2;
    GameRuntime.targetY = SystemDatabase.GetNumber(7, 0, 2) * 2;
    LoadTileSetFile(GameMap.tileSets);
    if (TestPlay != 0) {
        BuildDatabaseNameIndex();
        GameRuntime.titleLineMode = 1;
    } else {
        GameRuntime.titleLineMode = -10;
    }
    UpdateWindowTitle(3);
    PrecompileCommonEvents();
    UpdateWindowTitle(4);
    if (GlobalSystemState.mainInterpreter) {
        GlobalSystemState.mainInterpreter->Reset(true);
    }
}

void RunMainLoop() {
    for (;;) {
        if (ProcessWindowMessages() != 0) {
            return;
        }
        if (GameRuntime.sceneIndex == 1) {
            scene->Run();
        }
        if (GameRuntime.sceneIndex == 0) {
            RunRestartSequence(false);
            // The first frame finishes the restart; the interpreters wait for it.
            RestartReloadPending = true;
            GameRuntime.restartFlag = true;
        } else if (GameRuntime.sceneIndex == -1 || GameRuntime.sceneIndex != 1) {
            return;
        }
    }
}

MessageResult MainWindowHook(PlatformWindow *, uint32_t message, WindowParam, MessageParam) {
    // The library's own end closes the window too: that close is part of an
    // end already under way, not a request to end.
    if (message == WM_CLOSE && MainWindow.run.ending != 1) {
        // The program ends here; the layer's own close handling is not reached.
        SetWindowMessageHook(nullptr);
        DestroyMainWindow();
        ExitGame(kExitNormal);
    }
    return 0;
}

namespace {

void EndGame(int code) {
    // One teardown: a close that arrives while it runs does not start another.
    SetWindowMessageHook(nullptr);
    if (ShellHooks.flushPendingSaveWrites != nullptr) {
        ShellHooks.flushPendingSaveWrites();
    }
    AbortDownload();
    // A layer that ended on its own fatal error is not called again.
    if (!(layerStarted && LibraryInitialised == 0)) {
        // A lost display took the debug window with it.
        if (DebugWindow.open != 0 && !IsDisplayLost()) {
            CloseDebugWindow();
        }
        EndGameSound();
        ReleaseOpenedArchives();
    }
    if (LibraryInitialised != 0) {
        ReleaseLayerAtExit();
    }
    // Game.ini is written by every end after the start read it (an end on an
    // error too: it keeps the frame-skip level in use); a start that failed
    // before that leaves the file as it was.
    if (gameIniRead || code == kExitNormal) {
        SoftModeFlag = savedSoftModeFlag;
        WriteGameIni(0, FrameSkipLevel);
    }
    PlatformRemovePrivateFonts();
    privateFonts.clear();
    if (LibraryInitialised != 0) {
        EndLibrary();
    }
}

} // namespace

void ExitGame(int code) {
    EndProcess(code);
}
