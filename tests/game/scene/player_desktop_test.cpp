// End to end on an X desktop (Xvfb): the player runs the demo game, the hero
// walks down to the villager, decide opens the message with its choice, and
// decide again closes it. Screenshots of the root window are taken at each step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/demo_game_writer.h"
#include "support/desktop_run.h"
#include "support/player_lock.h"
#include "support/temp_folder.h"

namespace {

constexpr uint32_t kChoiceFrameBody = 0x202860; // the demo's choice frame colour

struct ShotFigures {
    int choiceFrame = 0; // pixels of the choice frame's body colour
    int white = 0;       // pixels of the message text's colour
};

ShotFigures Figures(const Screenshot &shot) {
    ShotFigures figures;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t c = shot.Rgb(x, y);
            if (c == kChoiceFrameBody) {
                ++figures.choiceFrame;
            }
            if (c == 0xFFFFFF) {
                ++figures.white;
            }
        }
    }
    return figures;
}

// The script waits on what the screen shows rather than on fixed times, so a
// loaded machine (or a sanitizer build) that draws few frames a second still
// sees every step: each wait polls screenshots for at most 30 s.
const char kDesktopScript[] = R"(
set -u
cd "$1"
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LANG=C LC_ALL=C VESK_FRAME_LIMIT=1500 ./vesk-player Test_Of_Main 2>stderr.txt &
pid=$!
window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
xdotool windowfocus --sync "$window" 2>/dev/null || true
shot() { import -window root -depth 8 "ppm:$1"; }
# Pixels of the game window (640x480 at 192,144) whose colour is $2 (not black).
count() { convert "$1" -crop 640x480+192+144 +repage -fill black +opaque "$2" -fill white -opaque "$2" -format "%[fx:round(mean*w*h)]" info:; }
# Pixels of the game window that are not black.
lit() { convert "$1" -crop 640x480+192+144 +repage -fill white +opaque black -format "%[fx:round(mean*w*h)]" info:; }
# Shoots $1 until `$2 $1` answers at least $3 (or, with "-lt", less than $3).
until_shot() {
    for _ in $(seq 1 60); do
        shot "$1"
        n=$($2 "$1")
        if [ "${4:-}" = "-lt" ]; then [ "$n" -lt "$3" ] && return 0; else [ "$n" -ge "$3" ] && return 0; fi
        sleep 0.5
    done
    echo "timed out waiting for $1" >&2
}
frames() { count "$1" "#202860"; }
press() { xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"; sleep 0.6; }
# The map is drawn once most of the window is not black.
until_shot start.ppm lit 200000
sleep 0.5
shot start.ppm
# One step down; the villager below stops the hero, so a long press is safe.
press Down 0.6
sleep 1.0
shot walked.ppm
press Return 0.1
until_shot talk.ppm frames 500
sleep 1.0
shot talk.ppm
press Return 0.1
until_shot closed.ppm frames 1 -lt
wait "$pid"
echo "$?" > status.txt
)";

TEST(PlayerDesktop, HeroWalksTalksAndTheChoiceClosesUnderXvfb) {
    PlayerLock lock;
    for (const char *tool : {"xvfb-run", "xauth", "import", "convert", "xdotool", "timeout", "bash"}) {
        ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/install-deps.sh installs it)";
    }
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    // The golden image is the software renderer's frame.
    folder.Write("Game.ini", "[DEFAULT]\r\nSoftModeFlag=1\r\n");
    std::filesystem::create_symlink(VESK_PLAYER_PATH, folder / "vesk-player");
    const std::string script = folder.Write("run.sh", kDesktopScript);
    const TempFolder fonts;
    const int status =
        RunProgram({"timeout", "120", "xvfb-run", "-a", "-s", XvfbServerArguments("1024x768x24", fonts.Path().string()),
                    "bash", script, folder.Path().string()});
    ASSERT_EQ(status, 0) << "the desktop run failed (124: it timed out)";
    EXPECT_EQ(ReadWholeFile((folder / "status.txt").string()), "0\n")
        << ReadWholeFile((folder / "stderr.txt").string());

    Screenshot start, walked, talk, closed;
    ASSERT_TRUE(ReadPpm((folder / "start.ppm").string(), &start));
    ASSERT_TRUE(ReadPpm((folder / "walked.ppm").string(), &walked));
    ASSERT_TRUE(ReadPpm((folder / "talk.ppm").string(), &talk));
    ASSERT_TRUE(ReadPpm((folder / "closed.ppm").string(), &closed));
    // The villager stands two cells below the hero: only after the step down
    // does decide reach it, and its message comes with the choice window.
    EXPECT_EQ(Figures(start).choiceFrame, 0);
    EXPECT_EQ(Figures(walked).choiceFrame, 0);
    EXPECT_GT(Figures(talk).choiceFrame, 500);
    EXPECT_GT(Figures(talk).white, Figures(walked).white + 300) << "the message text";
    // The whole window against the golden image: the map's tiles and pond, the
    // villager, the hero with its follower behind it, and the message (with the
    // value the event put in variable 1) with its choice. The window lies at
    // (192, 144) of the 1024 x 768 screen. The choice cursor blinks, so its
    // box is left out.
    const std::string goldenPpm = (folder / "golden.ppm").string();
    ASSERT_EQ(RunProgram({"convert", std::string(VESK_TEST_SOURCE_DIR) + "/tests/game/scene/golden/demo_map_talk.png",
                          "ppm:" + goldenPpm}),
              0);
    Screenshot golden;
    ASSERT_TRUE(ReadPpm(goldenPpm, &golden));
    ASSERT_EQ(golden.width, 640);
    ASSERT_EQ(golden.height, 480);
    const auto inCursorBox = [](int x, int y) { return x >= 290 && x < 350 && y >= 176 && y < 214; };
    int differing = 0;
    for (int y = 0; y < golden.height; ++y) {
        for (int x = 0; x < golden.width; ++x) {
            if (!inCursorBox(x, y)) {
                differing += talk.Rgb(192 + x, 144 + y) != golden.Rgb(x, y) ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(differing, 0) << "pixels of the window differ from the golden image";
    // Decide picks the first choice and the window closes.
    EXPECT_EQ(Figures(closed).choiceFrame, 0);
    EXPECT_LT(Figures(closed).white, Figures(talk).white);
}

} // namespace
