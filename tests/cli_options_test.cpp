// sorvane-cli's options: every command takes its own and refuses the others.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/skip.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "support/lev_gen.h"
#include "support/tbf_gen.h"

namespace sorvane {
namespace {

// One game file of each kind an option applies to, and a result log.
struct OptionRig {
    // These folders are declared first because the paths below are built from them as the members
    // are initialised.
    test::TempDir game, scratch, base;
    std::string package = game / "p.tbv", font = game / "f.tbf", level = game / "a.lev", act = game / "f.act";
    std::string work = base / "work";
    // Writes the files, then extracts the package once, because insert and check need a result.log
    // to work on. Run uses only the scratch folder, so it can be called from here.
    OptionRig() {
        test::WriteFile(package, test::MakeTbv({{"one.txt", {1, 2, 3}}}));
        test::WriteFile(font, test::MakeTbf(test::UniformFont("Menu", 6, 8)));
        std::vector<test::PlacedText> placed;
        test::WriteFile(level, test::MakeTextLevel(4096, 3, 7, &placed));
        test::WriteFile(act, test::MakeAct(test::TestActPalette()));
        const auto r = Run("extract --workdir '" + work + "' '" + package + "'");
        EXPECT_EQ(r.status, 0) << r.err;
    }
    test::CliOutput Run(const std::string& args) const { return test::RunCliCaptured(args, scratch.Path()); }
    // The option with a value that works.
    std::string Given(const std::string& option, const std::string& workDir) const {
        if (option == "--workdir") return "--workdir '" + workDir + "'";
        if (option == "--palette") return "--palette '" + act + "'";
        if (option == "--min-length") return "--min-length 3";
        if (option == "--text-encoding") return "--text-encoding utf-8";
        if (option == "--font") return "--font '" + font + "'";
        if (option == "--max-width") return "--max-width 300";
        // What is left takes no value, such as --overwrite. A new option that needs a value must
        // get its own line above, or it would be passed without one.
        return option;
    }
    // A run of the command that succeeds with the option, when the command
    // takes it: each option with a file of the kind it applies to.
    std::string CommandLine(const std::string& command, const std::string& option, const std::string& workDir) const {
        // Help needs no file and no working folder, so the option under test is the only thing
        // added.
        if (command == "--help") return "--help " + Given(option, workDir);
        std::string line = command;
        // The working folder goes in once: when --workdir is itself the option under test, Given
        // supplies it.
        if (option != "--workdir") line += " --workdir '" + workDir + "'";
        // The quote opened here is closed by either return below. For extract with --font the
        // result is: extract --workdir 'DIR' --font 'f.tbf' 'a.lev', with full paths.
        line += " " + Given(option, workDir) + " '";
        // Insert and check both read the log that the constructor's extraction left in the rig's
        // own working folder, whatever workDir is.
        if (command != "extract") return line + work + "/result.log'";
        // Extract refuses an option that fits none of its files, so the file is chosen to suit: a
        // font for --palette, a level for the three text options, the package for the rest.
        const bool texts = option == "--min-length" || option == "--font" || option == "--max-width";
        return line + (option == "--palette" ? font : texts ? level : package) + "'";
    }
};

TEST(CliOptions, EveryCommandTakesItsOwnOptionsAndRefusesTheOthersByName) {
    OptionRig rig;
    const std::vector<std::string> options = {"--workdir", "--palette", "--min-length", "--overwrite",
                                              "--text-encoding", "--font", "--max-width"};
    // The options each command accepts; every other one in the list above must be refused. Of the
    // 28 pairs 14 are accepted, and --help accepts none.
    const std::vector<std::pair<std::string, std::set<std::string>>> commands = {
        {"extract", {"--workdir", "--palette", "--min-length", "--overwrite", "--font", "--max-width"}},
        {"insert", {"--workdir", "--text-encoding", "--font", "--max-width"}},
        {"check", {"--workdir", "--text-encoding", "--font", "--max-width"}},
        {"--help", {}},
    };
    // Numbers the pairs, giving each a folder name of its own, so that no extraction meets files
    // from an earlier one.
    int n = 0;
    for (const auto& [command, takes] : commands) {
        for (const std::string& option : options) {
            const std::string workDir = rig.base / ("w" + std::to_string(n++));
            // Only extract gets the fresh folder. Insert and check are given the folder that
            // already holds the log and the extracted files.
            const std::string line = rig.CommandLine(command, option, command == "extract" ? workDir : rig.work);
            SCOPED_TRACE(line);
            const auto r = rig.Run(line);
            if (takes.contains(option)) {
                EXPECT_EQ(r.status, 0) << r.err;
                continue;
            }
            EXPECT_EQ(r.status, 2);
            // The message names both sides, for example: insert takes no --palette option. The
            // text after the semicolon varies and is left out of the comparison.
            EXPECT_NE(r.err.find("sorvane-cli: " + command + " takes no " + option + " option; "), std::string::npos)
                << r.err;
            // A usage error points to --help instead of printing it.
            EXPECT_NE(r.err.find("Run sorvane-cli --help"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            // For extract, whose refused option here is --text-encoding, this shows that the
            // options are checked before the working folder is created.
            EXPECT_FALSE(std::filesystem::exists(workDir));
        }
    }
}

TEST(CliOptions, UnknownOptionsAndMisplacedValuesAreUsageErrorsNamingTheCommand) {
    OptionRig rig;
    const std::string log = "'" + rig.work + "/result.log'";
    // Each row is a command line and the start of its message. Among them are unknown options,
    // options of another command, options that fit none of the files, values out of range such as
    // a width of 0, and values left out. Files such as missing.act and x.tbv are never written, so
    // the usage error has to come before any attempt to open them.
    const struct {
        std::string args, message;
    } cases[] = {
        {"extract --workdir w --bogus x.tbv", "unknown option '--bogus' for extract"},
        {"insert --workdir w --bogus " + log, "unknown option '--bogus' for insert"},
        {"check --workdir w --bogus " + log, "unknown option '--bogus' for check"},
        {"--help --bogus", "unknown option '--bogus' for --help"},
        {"--help extract", "--help takes no arguments"},
        {"insert --workdir '" + rig.work + "' --palette missing.act " + log, "insert takes no --palette option; extract does"},
        {"check --workdir '" + rig.work + "' --min-length 3 " + log, "check takes no --min-length option; extract does"},
        {"extract --workdir w --font f.tbf x.tbv", "--font and --max-width apply to level files (.lev)"},
        {"check --workdir w --max-width 0 " + log, "--max-width takes a width in pixels"},
        {"extract --workdir w --palette '" + rig.act + "' '" + rig.package + "'", "--palette applies to fonts (.tbf)"},
        {"extract --workdir w --min-length 3 '" + rig.package + "'", "--min-length applies to level files (.lev)"},
        {"extract --workdir w --min-length 0 '" + rig.level + "'", "--min-length takes a number of characters from 1"},
        {"insert --workdir w --text-encoding latin1 " + log, "--text-encoding takes utf-8"},
        {"extract --workdir", "--workdir needs a value"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"", "no command given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = rig.Run(c.args);
        EXPECT_EQ(r.status, 2);
        // Searching with the program's name in front pins the message to its beginning, so the
        // same words in the middle of another message do not match.
        EXPECT_NE(r.err.find("sorvane-cli: " + c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Run sorvane-cli --help"), std::string::npos) << r.err;
    }
    // Many rows name the working folder as plain w; none of these refused runs may leave it in the
    // scratch folder.
    EXPECT_FALSE(std::filesystem::exists(rig.scratch / "w"));
}

TEST(CliOptions, HelpIsTakenByEveryCommandAndListsTheirOptions) {
    SORVANE_SKIP_ON_WINDOWS("compares what the command line prints with LF line ends; Windows writes CRLF");
    OptionRig rig;
    // Help given after a command wins over whatever else is wrong: extract lacks its working
    // folder, insert its log, and check is given a file that does not exist, yet all exit with 0.
    for (const std::string args : {"--help", "-h", "help", "extract --help", "insert --workdir w --help", "check --help x"}) {
        SCOPED_TRACE(args);
        const auto r = rig.Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Only the text before the first blank line is compared, so the explanations after it can
        // change freely. The cut drops the line end too, which is why the last expected line has
        // none. Any change to a command's options has to be repeated in this text.
        EXPECT_EQ(r.out.substr(0, r.out.find("\n\n")),
                  "Usage:\n"
                  "  sorvane-cli extract --workdir DIR [--palette FILE.act] [--min-length N] [--overwrite] "
                  "[--allow-large-frames] [--font FILE.tbf] [--max-width N] FILE...\n"
                  "  sorvane-cli insert  --workdir DIR [--text-encoding utf-8] [--font FILE.tbf] [--max-width N] [--relocate OLD=NEW] LOG_OR_LST...\n"
                  "  sorvane-cli check   --workdir DIR [--text-encoding utf-8] [--font FILE.tbf] [--max-width N] [--relocate OLD=NEW] LOG_OR_LST...\n"
                  "  sorvane-cli --help\n"
                  "  sorvane-cli --version");
    }
}

}  // namespace
}  // namespace sorvane
