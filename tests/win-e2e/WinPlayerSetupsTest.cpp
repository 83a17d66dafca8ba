// Quellwind.exe on the setups players have: a mod folder whose name the system's code
// page cannot write, a language other than the code page's, and a release that ships
// a new Quellwind.exe, which is the running program.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/win32/WideText.h"
#include "tests/shell/LinkReader.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"
#include "tests/win-e2e/WinProgramFixture.h"

namespace qw::e2e {
namespace {

namespace fs = std::filesystem;

// Files named by UTF-8 paths, the names the code page cannot write included.
void writeAt(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readAt(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below `folder`, relative, '/' between folders, in UTF-8, sorted.
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        std::string name = item.path().lexically_relative(folder).u8string();
        std::replace(name.begin(), name.end(), '\\', '/');
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether two paths name the same place, short names and ".." taken out of both.
bool samePath(const std::string& a, const std::string& b) {
    auto full = [](const std::string& path) {
        wchar_t buffer[MAX_PATH];
        std::wstring wide = win32::toWide(path);
        DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, buffer, nullptr);
        if (n > 0 && n < MAX_PATH) wide.assign(buffer, n);
        n = GetLongPathNameW(wide.c_str(), buffer, MAX_PATH);
        if (n > 0 && n < MAX_PATH) wide.assign(buffer, n);
        return wide;
    };
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, full(a).c_str(), -1, full(b).c_str(),
                          -1) == CSTR_EQUAL;
}

// The program as a player has it: a copy in the mod folder, started from there.
fs::path installProgram(const fs::path& mod) {
    const fs::path program = mod / "Quellwind.exe";
    fs::copy_file(fs::u8path(windowsPath(QW_E2E_PROGRAM)), program);
    return program;
}

// Polish and Cyrillic letters in the folders above the mod, on a system whose code
// page (1252) has neither, as on an English Windows: files, an archive (names in the
// code page and marked UTF-8) and the links all land where the player's folder is.
TEST_F(WinProgram, AModFolderNamedOutsideTheCodePageIsUpdatedUnpackedAndLinked) {
    ASSERT_EQ(GetACP(), 1252u) << "runs in the C locale, code page 1252";
    test::ScratchFolder root;
    test::ScratchFolder desktop;
    MovedDesktop movedDesktop(desktop.path().string());
    const fs::path game = root.path() / fs::u8path("Gracz Łukasz");
    const fs::path mod = game / fs::u8path("Мод Painkiller");
    fs::create_directories(mod);
    fs::create_directories(game / "Bin");
    writeAt(game / "Bin" / "Painkiller.exe", "the game\n");
    const fs::path program = installProgram(mod);
    writeAt(mod / "old.txt", "old version\n");

    const std::string newOld = "the new version of old.txt\n";
    const std::string song = pattern(3000, 's');
    const std::string arena = pattern(5000, 'a');
    test::ZipItem meadow = test::zipItem("mapy/łąka.map", "meadow\n");
    meadow.flags = 0x800;  // a UTF-8 name
    const std::string zip =
        test::buildZip({test::dosStoredItem("maps/arena.map", arena),
                        test::dosStoredItem("notes-\xe9.txt", "notes\n"), meadow});
    server_->set("/files/old.txt", Route{newOld});
    server_->set("/files/song.ogg", Route{song});
    server_->set("/files/maps.zip", Route{zip});
    // "Música.ogg" as a publisher on a 1252 system writes it into the index.
    serveIndex({{"/files/old.txt", "old.txt", std::to_string(newOld.size())},
                {"/files/song.ogg", "M\xfasica.ogg", std::to_string(song.size())},
                {"/files/maps.zip", "maps.zip", std::to_string(zip.size())}});

    ProgramRun run(program.u8string(), mod.u8string());
    ASSERT_TRUE(run.started()) << program.u8string();
    answer(run, IDYES);
    EXPECT_EQ(run.waitExit(120s), 0);

    EXPECT_EQ(filesBelow(mod),
              (std::vector<std::string>{"Música.ogg", "Quellwind.exe", "maps/arena.map",
                                        "mapy/łąka.map", "notes-é.txt", "old.txt"}));
    EXPECT_EQ(readAt(mod / "old.txt"), newOld);
    EXPECT_TRUE(readAt(mod / fs::u8path("Música.ogg")) == song);
    EXPECT_TRUE(readAt(mod / "maps" / "arena.map") == arena);
    EXPECT_EQ(readAt(mod / fs::u8path("mapy/łąka.map")), "meadow\n");
    EXPECT_EQ(readAt(mod / fs::u8path("notes-é.txt")), "notes\n");

    std::string error;
    test::LinkReadBack update;
    ASSERT_TRUE(test::readLink(desktop.at("Check For Brakkel Updates.lnk"), update, error))
        << error;
    EXPECT_TRUE(samePath(update.path, program.u8string())) << update.path;
    test::LinkReadBack play;
    ASSERT_TRUE(test::readLink(desktop.at("Play Brakkel Mod.lnk"), play, error)) << error;
    // The game beside the mod folder. A target the code page cannot write is kept
    // through short names, which every shell reads; the working folder as it is.
    EXPECT_TRUE(samePath(play.path, (game / "Bin" / "Painkiller.exe").u8string())) << play.path;
    EXPECT_EQ(play.workingFolder, mod.u8string() + "\\..\\Bin");
    EXPECT_EQ(play.arguments, "-lscripts torvane.pak");
}

// The running program is listed with a new version: Windows lets it be renamed but not
// replaced, so it goes aside and the new one takes its name. The next start runs the
// new version, finds it current and clears what the old one left.
TEST_F(WinProgram, TheRunningProgramUpdatesItselfAndTheNextStartFindsItCurrent) {
    test::ScratchFolder mod;
    const fs::path program = installProgram(mod.path());
    const std::string current = readAt(program);
    // A program with bytes after its image still runs: the new version.
    const std::string next = current + pattern(4096, 'n');
    server_->set("/files/Quellwind.exe", Route{next});
    serveIndex({{"/files/Quellwind.exe", "Quellwind.exe", std::to_string(next.size())}});

    {
        ProgramRun run(program.u8string(), mod.path().u8string());
        ASSERT_TRUE(run.started());
        answer(run, IDNO);
        EXPECT_EQ(run.waitExit(120s), 0);
    }
    EXPECT_TRUE(readAt(program) == next) << "the new version does not have the name";
    // The old version stays aside while it runs: only a second name, and only its own.
    for (const std::string& name : filesBelow(mod.path())) {
        EXPECT_TRUE(name == "Quellwind.exe" ||
                    name == "Quellwind.exe." + std::to_string(current.size()) + ".bak")
            << name;
    }

    {
        ProgramRun run(program.u8string(), mod.path().u8string());
        ASSERT_TRUE(run.started());
        answer(run, IDNO);
        EXPECT_EQ(run.waitExit(120s), 0);
    }
    EXPECT_TRUE(readAt(program) == next);
    EXPECT_EQ(filesBelow(mod.path()), (std::vector<std::string>{"Quellwind.exe"}));
    const std::vector<std::string> requests = server_->requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/files/Quellwind.exe"), 1);
}

// The texts of one language as the download dialog and the question show them.
struct LanguageTexts {
    const char* code;
    const char* question;
    const char* source;
    const char* status;
    const char* caption;   // a pattern
    const char* rate;      // a pattern
    const char* timeLeft;  // a pattern
    const char* cancel;
    const char* aborting;
    std::vector<const char*> labels;
};

const LanguageTexts kLanguages[] = {
    {"ru",
     "Создать (заново) ярлыки Painkiller на рабочем столе? (рекомендуется)",
     "big.bin с сервера 127.0.0.1",
     "Загрузка файла",
     "Quellwind - (59|60)% файла big\\.bin загружено",
     "[0-9]+(,[0-9]+)? (КБ|байт)/с",
     "[0-9]+ (сек|мин)( [0-9]+ сек)? \\(скопировано [0-9]+,[0-9]+ (КБ|МБ) из 1,50 МБ\\)",
     "Отмена",
     "Прерывание загрузки",
     {"Осталось времени:", "Скорость передачи:"}},
    {"pl",
     "Utworzyć (ponownie) skróty do gry Painkiller na pulpicie? (zalecane)",
     "big.bin z serwera 127.0.0.1",
     "Pobieranie pliku",
     "Quellwind - (59|60)% ukończono: big\\.bin",
     "[0-9]+(,[0-9]+)? (KB|B)/s",
     "[0-9]+ (s|min)( [0-9]+ s)? \\(skopiowano [0-9]+,[0-9]+ (KB|MB) z 1,50 MB\\)",
     "Anuluj",
     "Przerywanie pobierania",
     {"Pozostały czas:", "Szybkość transferu:"}},
};

std::string environment(const char* name) {
    char value[64] = "";
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// Run by the tests win_e2e_tests_ru (a Russian system, code page 1251),
// win_e2e_tests_ru_1252 and win_e2e_tests_pl_1252 (the player's language on a
// system whose code page, 1252, cannot write it): the question, the dialog's labels,
// button, caption, status, rate and time left all show whole in the language.
TEST_F(WinProgram, InThePlayersLanguageEveryTextShowsWhole) {
    const std::string language = environment("QW_E2E_LANGUAGE");
    const auto texts = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                                    [&](const LanguageTexts& t) { return language == t.code; });
    if (texts == std::end(kLanguages)) GTEST_SKIP() << "runs with QW_E2E_LANGUAGE set";
    const LANGID expected = language == "ru" ? LANG_RUSSIAN : LANG_POLISH;
    ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), expected)
        << "Wine does not run in " << language << ": is the locale generated (scripts/setup)?";
    ASSERT_EQ(std::to_string(GetACP()), environment("QW_E2E_CODEPAGE"));

    test::ScratchFolder mod;
    test::writeFile(mod.at("big.bin"), "old\n");
    const std::string big = pattern(1536 * 1024, 'b');
    server_->set("/files/big.bin", Route{big, 16 * 1024, 30, 60 * big.size() / 100});
    serveIndex({{"/files/big.bin", "big.bin", std::to_string(big.size())}});

    ProgramRun run(program_, mod.path().string());
    ASSERT_TRUE(run.started()) << program_;
    HWND question = run.findQuestion(60s);
    ASSERT_TRUE(question) << "no question came up";
    EXPECT_EQ(windowTextUtf8(question), "Quellwind");
    EXPECT_EQ(messageBoxText(question), texts->question);
    clickButton(question, IDNO);

    ASSERT_TRUE(server_->waitHeld("/files/big.bin", 90s));
    HWND dialog = run.findWindow(
        [&](HWND w) {
            return GetDlgItem(w, kSourceLine) && itemTextUtf8(w, kSourceLine) == texts->source;
        },
        30s);
    ASSERT_TRUE(dialog) << "no dialog with the source line " << texts->source;
    EXPECT_EQ(itemTextUtf8(dialog, kStatusLine), texts->status);
    EXPECT_TRUE(std::regex_match(windowTextUtf8(dialog), std::regex(texts->caption)))
        << windowTextUtf8(dialog);
    EXPECT_TRUE(waitFor([&] { return !itemTextUtf8(dialog, kRateLine).empty(); }, 5s));
    EXPECT_TRUE(std::regex_match(itemTextUtf8(dialog, kRateLine), std::regex(texts->rate)))
        << itemTextUtf8(dialog, kRateLine);
    EXPECT_TRUE(std::regex_match(itemTextUtf8(dialog, kTimeLeftLine), std::regex(texts->timeLeft)))
        << itemTextUtf8(dialog, kTimeLeftLine);
    EXPECT_EQ(itemTextUtf8(dialog, IDCANCEL), texts->cancel);
    for (const char* label : texts->labels) {
        HWND control = childWithText(dialog, label);
        ASSERT_TRUE(control) << label;
        EXPECT_TRUE(labelFits(control)) << label;
    }
    EXPECT_TRUE(saveScreenshot(dialog, std::string(QW_E2E_SHOT_DIR) + "/quellwind-run-" + language +
                                           "-" + std::to_string(GetACP()) + ".bmp"));

    clickButton(dialog, IDCANCEL);
    EXPECT_TRUE(waitFor([&] { return itemTextUtf8(dialog, kStatusLine) == texts->aborting; }, 10s))
        << itemTextUtf8(dialog, kStatusLine);
    server_->release("/files/big.bin");
    EXPECT_EQ(run.waitExit(120s), 1);
    EXPECT_EQ(test::readFile(mod.at("big.bin")), "old\n");
}

}  // namespace
}  // namespace qw::e2e
