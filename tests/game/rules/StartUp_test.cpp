// Start-up, the loops around play, the end of a frame and shutdown, as the calls they make.
#include <filesystem>
#include <map>
#include <set>

#include "GameLoop.h"
#include "ScreenFixture.h"
#include "TempDir.h"

namespace StartUp_test {

// The game's own entry point, declared here so that each test runs the whole program inside the
// test process, with every library call going to the fake API's log.
extern "C" int WinMain(void* instance, void* prevInstance, char* cmdLine, int showCmd);

namespace {

using fakeapi::Call;

int RunWinMain() { return WinMain(nullptr, nullptr, nullptr, 0); }

// Gives the names of up to `count` logged calls from index `first`, stopping at the log's end:
// with five calls logged, Names(3, 4) gives two names rather than reading past the log.
std::vector<std::string> Names(size_t first, size_t count) {
    std::vector<std::string> names;
    for (size_t i = first; i < first + count && i < fakeapi::log.size(); i++) names.push_back(fakeapi::log[i].name);
    return names;
}

// Gives the text argument of each logged call of that name, in the order they were made.
std::vector<std::string> TextsOf(const std::string& name) {
    std::vector<std::string> texts;
    for (const Call& call : fakeapi::CallsOf(name)) texts.push_back(call.text);
    return texts;
}

// Keys held from the check after frame n (counted in presents) on.
void ScriptKeys(std::map<int, std::set<int>> script) {
    // The script is captured by value, so the map outlives this call and is read again at each key
    // check.
    fakeapi::keys = [script](int code) {
        // upper_bound(presents - 1) finds the first entry above presents - 1, so prev(it) is the
        // last entry below the present count. With {6: {Esc}}, it is begin() while presents is 6
        // or less, so Esc reads as up; from presents 7 on, entry 6 rules and Esc reads as down. An
        // entry with an empty set releases every key.
        auto it = script.upper_bound(fakeapi::presents - 1);
        return it != script.begin() && std::prev(it)->second.count(code) ? 1 : 0;
    };
}

// Sets soundMode to 1 after the base SetUp, so the runs load sounds unless a test says otherwise.
class StartUp : public Screens {
protected:
    // Cases that must not save check afterwards that this folder is still empty.
    qztest::TempDir dir;
    void SetUp() override {
        Screens::SetUp();
        GameState.soundMode = 1;
    }
};

TEST_F(StartUp, AsksThenStartsTheLibraryCutsTheSheetsAndLoads) {
    for (int answer : {6 /* IDYES */, 7 /* IDNO */}) {
        ResetGameWorld();
        // A non-zero sprite entry, so the check after the run shows that the start-up's cut of the
        // sheets overwrote it with 0.
        GroundEnemySprites[63][15] = 5;
        fakeapi::messageBoxAnswer = answer;
        // With the first frame ending the run, no present ever happens.
        fakeapi::results["ApiProcessMessage"] = -1;  // the window closes on the first frame
        EXPECT_EQ(RunWinMain(), 0);

        std::vector<Call> head(fakeapi::log.begin(), fakeapi::log.begin() + 2);
        EXPECT_EQ(head[0], (Call{"ApiSetWindowCaption", {}, "ZARNOVIK"}));
        EXPECT_EQ(head[1], (Call{"MessageBoxA", {0, 0x24}, "FULL SCREEN GO|フルスクリーンで起動しますか？"}));
        const std::vector<std::string> yes = {"ApiInitializeLibrary", "ApiSetScreenMode", "ApiLoadFileToGraph"};
        const std::vector<std::string> no = {"ApiChangeWindowMode", "ApiSetWindowResizableFlag", "ApiInitializeLibrary",
                                             "ApiSetScreenMode", "ApiLoadFileToGraph"};
        // Answering yes goes straight to the library start; answering no first sets window mode
        // and a resizable window, each with argument 1, so the start sequence is five calls
        // instead of three.
        EXPECT_EQ(Names(2, answer == 6 ? 3 : 5), answer == 6 ? yes : no);
        if (answer == 7) {
            EXPECT_EQ(fakeapi::log[2].args, std::vector<int64_t>{1});
            EXPECT_EQ(fakeapi::log[3].args, std::vector<int64_t>{1});
        }
        EXPECT_EQ(fakeapi::CallsOf("ApiSetScreenMode")[0].args, (std::vector<int64_t>{640, 480, 32, 60}));

        // Compared as a whole list, so the order of the loads matters as well as the set of files.
        const std::vector<std::string> sheets = {"data/waku.bmp", "data/jiki.bmp", "data/bonus.bmp", "data/baku.BMP",
                                                 "data/teki.bmp", "data/teki2.bmp", "data/boss.bmp", "data/boss2.bmp",
                                                 "data/tama_01.bmp", "data/tama_02.bmp", "data/titleback.bmp"};
        EXPECT_EQ(TextsOf("ApiLoadFileToGraph"), sheets);
        EXPECT_EQ(TextsOf("ApiLoadFileToDivGraph"),
                  (std::vector<std::string>{"data/bonus.bmp", "data/font.bmp", "data/font2.bmp"}));
        EXPECT_EQ(GroundEnemySprites[63][15], 0);

        // Then the latches, the loading screen and the sounds; at the end the shutdown.
        size_t latches = 0;
        while (fakeapi::log[latches].name != "ApiGetPadInputBits") latches++;
        EXPECT_EQ(fakeapi::log[latches - 1].name, "ApiDeriveGraph");
        EXPECT_EQ(fakeapi::log[latches + 1].name, "ApiDrawScaleRotateGraph");
        EXPECT_EQ(GameState.level, 1);
        EXPECT_EQ(TextsOf("ApiLoadFileToSound").size(), 20u);
        const size_t n = fakeapi::log.size();
        // The shutdown is the last three calls, in this order.
        EXPECT_EQ(Names(n - 3, 3),
                  (std::vector<std::string>{"ApiDeleteAllGraphs", "ApiDeleteAllSounds", "ApiTerminateLibrary"}));
        EXPECT_TRUE(fakeapi::CallsOf("ApiPresentScreen").empty());
    }
}

// Without a data folder beside it the game says once where it looked, then runs as it
// would with it (every sheet asked for, a normal end); the folder's case does not matter,
// as it does not to the file look-up.
TEST_F(StartUp, WithoutItsDataFolderTheGameSaysWhereItLookedAndCarriesOn) {
    struct Case {
        const char* name;
        void (*make)();
        bool told;
    } cases[] = {
        {"nothing", [] {}, true},
        {"a file named data", [] { qztest::WriteWholeFile("data", ""); }, true},
        {"a folder named Data", [] { std::filesystem::create_directory("Data"); }, false},
        {"a folder named data", [] { std::filesystem::create_directory("data"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder before each case, so that a file or folder made by an earlier case
        // cannot decide a later one.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(entry);
        c.make();
        ResetGameWorld();
        fakeapi::results["ApiProcessMessage"] = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunWinMain(), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string folder = (std::filesystem::current_path() / "data/").string();
        EXPECT_EQ(said, c.told ? "zarnovik: no data folder at " + folder +
                                     "; the game runs without its pictures and sounds\n"
                               : "");
        // Even when told there is no data folder, the game still asks for all eleven sheets.
        EXPECT_EQ(TextsOf("ApiLoadFileToGraph").size(), 11u);
        EXPECT_EQ(fakeapi::log.back().name, "ApiTerminateLibrary");
    }
}

TEST_F(StartUp, ALibraryThatFailsToStartEndsTheProgramAtOnce) {
    fakeapi::results["ApiInitializeLibrary"] = -1;
    // The failing start's -1 becomes the program's result, and no call is made after it, not even
    // a shutdown.
    EXPECT_EQ(RunWinMain(), -1);
    EXPECT_EQ(fakeapi::log.back().name, "ApiInitializeLibrary");
}

TEST_F(StartUp, WithoutSoundNothingIsLoadedOrDeleted) {
    qztest::WriteWholeFile("soundon.txt", "0\r\n");
    fakeapi::results["ApiProcessMessage"] = -1;
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_TRUE(fakeapi::CallsOf("ApiLoadFileToSound").empty());
    EXPECT_TRUE(fakeapi::CallsOf("ApiDeleteAllSounds").empty());
    EXPECT_EQ(fakeapi::log.back().name, "ApiTerminateLibrary");
}

TEST_F(StartUp, AButtonHeldThroughStartUpSelectsNothing) {
    // Button 1 is held for presents 0 to 2, so it is already down when the title first reads the
    // pad. The Esc from presents 7 ends the run with menu state 0 and no cursor sound played.
    fakeapi::pad = [] { return fakeapi::presents < 3 ? kPadButton1 : 0; };
    ScriptKeys({{6, {kKeyEscape}}});
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_EQ(GameState.menuState, 0);
    EXPECT_EQ(fakeapi::presents, 7);
    for (const Call& call : fakeapi::CallsOf("ApiPlaySoundHandle")) EXPECT_NE(call.args[0], GameSoundHandles[kSoundCursol]);
}

TEST_F(StartUp, SpaceInAStageReturnsToTheTitleAndEscEndsTheProgramWithoutSaving) {
    struct Case {
        std::map<int, std::set<int>> keys;
        int presents;
    } cases[] = {
        {{{300, {kKeySpace}}, {301, {}}, {310, {kKeyEscape}}}, 311},  // Space, then Esc on the title
        {{{300, {kKeyEscape}}}, 301},                                 // Esc in the stage
    };
    for (const Case& c : cases) {
        ResetGameWorld();
        GameState.soundMode = 1;
        // START, NORMAL, then fire and move.
        fakeapi::pad = [] {
            const int f = fakeapi::presents;
            return f == 2 || f == 4 ? kPadButton1 : f > 200 ? kPadButton1 | kPadLeft : 0;
        };
        ScriptKeys(c.keys);
        EXPECT_EQ(RunWinMain(), 0);
        EXPECT_EQ(fakeapi::presents, c.presents);
        // haikei3.bmp is the last graph loaded, and only entering the stage loads it.
        EXPECT_EQ(TextsOf("ApiLoadFileToGraph").back(), "data/haikei3.bmp");  // the stage was entered
        // An empty folder after the run means neither way out wrote a score or replay file.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST_F(StartUp, EndFrameWaitsUntil17MillisecondsHavePassedAlsoAcrossTheWrap) {
    struct Case {
        uint32_t previous, now, step;
        uint32_t stored;
    } cases[] = {
        {1000, 1000, 1, 1018},             // 17 reads to reach 1017, then a fresh one
        {1000, 1016, 1, 1018},
        {1000, 1017, 1, 1018},             // already past: one read to see it, one to store
        {1000, 5000, 1, 5001},
        {0xFFFFFFF8u, 0xFFFFFFF8u, 1, 10},  // the wait ends after the wrap
        {0xFFFFFFFFu, 0xFFFFFFF0u, 5, 0xFFFFFFF5u},  // a reading behind the previous one does not wait
    };
    for (const Case& c : cases) {
        fakeapi::Reset();
        // The clock is stored as a signed value, so the cases' unsigned numbers go through a cast
        // to be compared across the wrap.
        GameState.frameClock = static_cast<int32_t>(c.previous);
        fakeapi::clockNow = c.now;
        fakeapi::clockStep = c.step;
        EXPECT_EQ(EndFrame(), 0);
        EXPECT_EQ(static_cast<uint32_t>(GameState.frameClock), c.stored) << c.previous << " " << c.now;
        EXPECT_EQ(Names(0, 4), (std::vector<std::string>{"ApiProcessMessage", "ApiPresentScreen", "ApiSelectDrawTarget",
                                                         "ApiClearDrawTarget"}));
        // The draw target is selected with -2 before the clear.
        EXPECT_EQ(fakeapi::log[2].args, std::vector<int64_t>{-2});
    }
}

TEST_F(StartUp, EndFrameOnAClosedWindowSetsTheQuitValuesAndPresentsNothing) {
    GameState.stage = 3;
    fakeapi::results["ApiProcessMessage"] = -1;
    EXPECT_EQ(EndFrame(), -1);
    EXPECT_EQ(GameState.quitRequest, 1);
    EXPECT_EQ(GameState.stageEnd, 1);
    EXPECT_EQ(GameState.quit, 1);
    EXPECT_EQ(GameState.stage, 0);
    // Only the message call is logged: a closed window ends the frame before any present or clear.
    EXPECT_EQ(fakeapi::log.size(), 1u);
}

}  // namespace

}  // namespace StartUp_test
