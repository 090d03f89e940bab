/*
 * Tests the service installer in a temporary tree. Switches go through ParseInstallSwitches and
 * RunInstallSwitches to a TiqoRiveDur module whose unit folder, file-backed registry and
 * executable path all lie under FRoot. Installing writes the systemd unit, the service and
 * event-source registry keys and the enablement link, asks for one service-manager reload, sets
 * the service path and then runs the connection dialog. Each failure shown here, including a
 * signal during the dialog, leaves no unit, link or service key behind and shows one error
 * message. The Installation fixture records dialog calls, messages and reloads and, after every
 * run, checks any unit left behind with systemd-analyze; the Registry tests check the file-backed
 * registry alone.
 */
#include "service/ServiceInstaller.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FailingFileOperations.h"
#include "TestSupport.h"
#include "platform/Exception.h"
#include "platform/Registry.h"
#include "common/IQOCommon.h"
#include "dialog/QtApplication.h"

using namespace iqo;

namespace {

// Key paths are written with backslashes; the file-backed registry stores them under RegistryRoot.
constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\iqoRiveDur";
constexpr const char* kEventSourceKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\iqoRiveDur";
// The exact success text; tests compare whole messages, so any change to the wording must be made
// here too.
constexpr const char* kInstalled = "Service installed successfully";

// Sz builds a string value and DWord a number value, each with the field it does not use left
// empty or zero.
TRegistryValue Sz(std::string text) { return {TRegDataType::String, std::move(text), 0}; }
TRegistryValue DWord(uint32_t value) { return {TRegDataType::DWord, {}, value}; }

using TValues = std::map<std::string, TRegistryValue>;
using TMessage = std::pair<TInstallMessageKind, std::string>;

// The exact error text the installer shows: action is "install" or "uninstall" and error is the
// underlying message, quoted.
TMessage Failure(const std::string& action, const std::string& error) {
    return {TInstallMessageKind::Error, "Service \"Iqo Vova Duvaza (Widgets)\" failed to " + action + " with error: \"" + error + "\""};
}

// A list of exactly one information message, to compare with the whole of Messages.
std::vector<TMessage> Info(const std::string& text) { return {{TInstallMessageKind::Information, text}}; }

std::string UnitText(const std::string& execStart) {
    return "[Unit]\nDescription=Iqo Vova Duvaza (Widgets)\n\n[Service]\nType=notify\nExecStart=" + execStart +
           "\nTimeoutStopSec=90\n\n[Install]\nWantedBy=multi-user.target\n";
}

// Installation and removal in temporary roots: the unit folder, the registry and the
// executable's folder; the dialog, the messages and the reload of systemd are recorded.
class Installation : public ::testing::Test {
protected:
    // Cleared first, so a service path left from an earlier test cannot make the ServicePath
    // checks pass.
    void SetUp() override { SetServicePath(""); }

    std::string UnitRoot() const { return FRoot.File("units"); }
    std::string RegistryRoot() const { return FRoot.File("registry"); }
    std::string UnitFile() const { return UnitRoot() + "/iqoRiveDur.service"; }
    std::string EnableLink() const { return UnitRoot() + "/multi-user.target.wants/iqoRiveDur.service"; }
    // The default folder "opt" is never created, so the executable is missing unless a test makes
    // it; ExpectSystemdAccepts copies /bin/true there for the check.
    std::string Executable(const std::string& folder = "opt") const { return FRoot.File(folder) + "/iqoRiveDurSvc"; }

    // Each call builds a new module whose roots lie under FRoot. Reloads, dialog calls and
    // messages collect across calls until a test clears them.
    int Run(const std::vector<std::string>& arguments, const std::string& executable) {
        TiqoRiveDurOptions options;
        options.EventLog = std::make_unique<TEventLog>(FRoot.File("no-journal"), -1);
        options.UnitRoot = UnitRoot();
        options.RegistryRoot = RegistryRoot();
        // Counts each reload the module asks for.
        options.ReloadServiceManager = [this] { ++Reloads; };
        options.ExecutablePath = executable;
        // The recorder logs the folder first and then fails on request: a thrown Exception stands
        // for a failed dialog, and a raised signal for Ctrl-C or a closed session.
        if (!RealDialogAndMessages)
            options.ConnectInfoDialog = [this](const std::string& folder) {
                DialogFolders.push_back(folder);
                if (DialogFails) throw Exception("the dialog failed");
                if (DialogSignal != 0) ::raise(DialogSignal);
            };
        TiqoRiveDur module(std::move(options));
        // Keeps kind and text in the order they were shown.
        const TShowInstallMessage record = [this](TInstallMessageKind kind, const std::string& text) {
            Messages.emplace_back(kind, text);
        };
        // When RealDialogAndMessages is set, the real ShowInstallMessage is passed and Messages
        // stays empty.
        const int status = RunInstallSwitches(ParseInstallSwitches(arguments), module,
                                              RealDialogAndMessages ? TShowInstallMessage(ShowInstallMessage) : record);
        // Runs after failing runs too; at that point a unit left behind would itself fail the
        // check.
        ExpectSystemdAccepts();
        return status;
    }

    // The unit file that an installation left is one that systemd accepts: systemd-analyze
    // verify, with the executable that it names in place (a copy of true when it is missing).
    void ExpectSystemdAccepts() const {
        // Nothing to check when no unit file is left, as after a refused install or an uninstall.
        if (!FileExistsForTest(UnitFile())) return;
        std::string executable = TServiceManager(UnitRoot()).ImagePath("iqoRiveDur");
        // Strips the quotes that a path with a blank gets: "\"/r/a b/iqoRiveDurSvc\"" becomes /r/a
        // b/iqoRiveDurSvc.
        if (executable.size() >= 2 && executable.front() == '"') executable = executable.substr(1, executable.size() - 2);
        // systemd-analyze verify needs the named executable to exist. A copy of /bin/true is made
        // only when it is missing and is removed afterwards, so later runs in the same test find
        // the tree as before.
        const bool made = !std::filesystem::exists(executable);
        if (made) {
            std::filesystem::create_directories(std::filesystem::path(executable).parent_path());
            std::filesystem::copy_file("/bin/true", executable);
        }
        // --man=no skips the manual-page check and the output is dropped; only exit status 0
        // counts, and a failure prints the unit text.
        const std::string command = "systemd-analyze verify --man=no '" + UnitFile() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadBytes(UnitFile());
        if (made) std::filesystem::remove(executable);
    }
    int Run(const std::vector<std::string>& arguments) { return Run(arguments, Executable()); }

    // OpenKey with false does not create the key, so a missing key gives an empty map rather than
    // a new key.
    TValues Values(const std::string& key) const {
        TRegistry registry(RegistryRoot());
        return registry.OpenKey(key, false) ? registry.Values() : TValues();
    }
    bool KeyExists(const std::string& key) const { return TRegistry(RegistryRoot()).KeyExists(key); }
    // Installed if any one of the three traces remains; a failed or removed installation must
    // leave none of them.
    bool Installed() const { return FileExistsForTest(UnitFile()) || std::filesystem::is_symlink(EnableLink()) || KeyExists(kServiceKey); }

    TTempFolder FRoot;
    int Reloads = 0;
    // DialogFails, DialogSignal and RealDialogAndMessages are set by a test before Run and take
    // effect on every later Run.
    bool DialogFails = false;
    int DialogSignal = 0;  // raised in the dialog, as Ctrl-C or a closed session would
    bool RealDialogAndMessages = false;  // ShowConnectInfoDialog and ShowInstallMessage themselves
    // Each folder the dialog was given, in call order; its size shows how often the dialog ran.
    std::vector<std::string> DialogFolders;
    std::vector<TMessage> Messages;
};

// One successful install must leave the unit, both keys and the enablement link, ask for one
// reload, set the service path, give the executable's folder to the dialog, and show only the
// success message.
TEST_F(Installation, WritesTheUnitTheKeysAndTheEnablementThenShowsTheDialog) {
    ASSERT_EQ(Run({"/INSTALL"}), 0);

    EXPECT_EQ(ReadBytes(UnitFile()), UnitText(Executable()));
    EXPECT_EQ(Values(kServiceKey), (TValues{{"ImagePath", Sz(Executable())},
                                            {"DisplayName", Sz("Iqo Vova Duvaza (Widgets)")},
                                            {"Description", Sz("Iqo Vova Duvaza (Widgets)")},
                                            {"Start", DWord(2)},
                                            {"Type", DWord(16)},
                                            {"ErrorControl", DWord(1)},
                                            {"ObjectName", Sz("LocalSystem")}}));
    // The message file path is taken from the executable's folder, not from the unit folder.
    const std::string messageFile = FRoot.File("opt") + "/iqoeventmsg.dll";
    EXPECT_EQ(Values(kEventSourceKey), (TValues{{"EventMessageFile", Sz(messageFile)},
                                                {"CategoryMessageFile", Sz(messageFile)},
                                                {"TypesSupported", DWord(7)},
                                                {"CategoryCount", DWord(2)}}));
    ASSERT_TRUE(std::filesystem::is_symlink(EnableLink()));
    // The link points at the unit file by its full path.
    EXPECT_EQ(std::filesystem::read_symlink(EnableLink()).string(), UnitFile());
    EXPECT_EQ(Reloads, 1);

    // The service path is the executable's folder with a trailing slash; the dialog gets the same
    // string.
    EXPECT_EQ(ServicePath(), FRoot.File("opt") + "/");
    EXPECT_EQ(DialogFolders, std::vector<std::string>{FRoot.File("opt") + "/"});
    EXPECT_EQ(Messages, Info(kInstalled));
}

// A switch counts when it is "/" or "-" followed by the word in any letter case, anywhere in the
// list. A bare word, "--", a longer word or the prefix alone does not count. Any() is true for
// install or uninstall but not for Silent alone.
TEST_F(Installation, TheSwitchesAreFoundInAnySpellingAnywhere) {
    struct Case {
        std::vector<std::string> arguments;
        bool install, uninstall, silent;
    };
    const Case cases[] = {
        {{"/install"}, true, false, false},
        {{"-INSTALL"}, true, false, false},
        {{"/Install"}, true, false, false},
        {{"other", "-iNsTaLl", "more"}, true, false, false},
        {{"/uninstall", "-Silent"}, false, true, true},
        {{"/SILENT", "/INSTALL", "/UNINSTALL"}, true, true, true},
        {{"INSTALL", "--install", "/INSTALLED", "/", "-"}, false, false, false},
        {{}, false, false, false},
    };
    for (const auto& c : cases) {
        const TInstallSwitches s = ParseInstallSwitches(c.arguments);
        EXPECT_EQ(s.Install, c.install) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(s.Uninstall, c.uninstall) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(s.Silent, c.silent) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(s.Any(), c.install || c.uninstall) << ::testing::PrintToString(c.arguments);
    }
    // Each spelling also installs through Run; the roots and messages are cleared first, so the
    // earlier install does not make the next one fail as already there.
    for (const char* spelling : {"/install", "-INSTALL", "/Install"}) {
        std::filesystem::remove_all(UnitRoot());
        std::filesystem::remove_all(RegistryRoot());
        Messages.clear();
        EXPECT_EQ(Run({"first", spelling}), 0) << spelling;
        EXPECT_EQ(ReadBytes(UnitFile()), UnitText(Executable())) << spelling;
        EXPECT_EQ(Messages, Info(kInstalled)) << spelling;
    }
}

// With both switches given, only installation runs and only its message is shown.
TEST_F(Installation, InstallWinsOverUninstall) {
    EXPECT_EQ(Run({"/UNINSTALL", "/INSTALL"}), 0);
    EXPECT_TRUE(FileExistsForTest(UnitFile()));
    EXPECT_EQ(Messages, Info(kInstalled));
}

// A second install, even to another folder, returns 1 with the "already exists" error. The dialog
// is not run again, and the unit, ImagePath and link stay as the first install left them.
TEST_F(Installation, InstallingTwiceFailsWithoutTouchingTheInstalledService) {
    ASSERT_EQ(Run({"/INSTALL"}), 0);
    Messages.clear();
    EXPECT_EQ(Run({"/INSTALL", "/SILENT"}, Executable("elsewhere")), 1);

    EXPECT_EQ(Messages, std::vector<TMessage>{Failure("install", "The specified service already exists.")});
    EXPECT_EQ(DialogFolders.size(), 1u) << "ServiceAfterInstall ran again";
    EXPECT_EQ(ReadBytes(UnitFile()), UnitText(Executable()));
    EXPECT_EQ(Values(kServiceKey).at("ImagePath"), Sz(Executable()));
    EXPECT_TRUE(std::filesystem::is_symlink(EnableLink()));
}

// A folder with a blank gets a quoted ExecStart and ImagePath, while ServicePath, the dialog
// folder and the message file use the bare path.
TEST_F(Installation, AnImagePathWithABlankIsQuotedAndServicePathIsNot) {
    const std::string folder = FRoot.File("Vova Duvaza");
    const std::string executable = folder + "/iqoRiveDurSvc";
    ASSERT_EQ(Run({"/INSTALL"}, executable), 0);

    EXPECT_EQ(ReadBytes(UnitFile()), UnitText("\"" + executable + "\""));
    EXPECT_EQ(Values(kServiceKey).at("ImagePath"), Sz("\"" + executable + "\""));
    EXPECT_EQ(ServicePath(), folder + "/");
    EXPECT_EQ(DialogFolders, std::vector<std::string>{folder + "/"});
    EXPECT_EQ(Values(kEventSourceKey).at("EventMessageFile"), Sz(folder + "/iqoeventmsg.dll"));
}

TEST_F(Installation, AFailingRegistryWriteDeletesTheServiceAndReportsTheFailure) {
    // Every value is one replaced file: the unit file (1), the service's six values (2-7),
    // Description (8), EventMessageFile (9); the 10th is CategoryMessageFile.
    TFailingFileOperations failing(TFailingFileOperations::TCall::Rename, EIO, 10);
    // The failing operations stay in force until the end of the test.
    TScopedFileOperations scope(failing);
    EXPECT_EQ(Run({"/INSTALL", "/SILENT"}), 1);

    // Exactly one call failed, so the cleanup that followed did not need a failing rename.
    EXPECT_EQ(failing.Failures(), 1);
    EXPECT_EQ(Messages, std::vector<TMessage>{Failure("install", "Failed to set data for 'CategoryMessageFile': Input/output error")});
    // The unit, the link and the service key are gone, and the dialog was never reached.
    EXPECT_FALSE(Installed());
    EXPECT_TRUE(DialogFolders.empty());
    // The values written before the failure stay.
    EXPECT_EQ(Values(kEventSourceKey), (TValues{{"EventMessageFile", Sz(FRoot.File("opt") + "/iqoeventmsg.dll")}}));
}

// A failed dialog undoes the installation after it was made, so there is a reload for the creation
// and one for the removal.
TEST_F(Installation, AFailingDialogDeletesTheService) {
    DialogFails = true;
    EXPECT_EQ(Run({"/INSTALL"}), 1);
    EXPECT_EQ(Messages, std::vector<TMessage>{Failure("install", "the dialog failed")});
    EXPECT_FALSE(Installed());
    EXPECT_EQ(Reloads, 2) << "created and deleted";
    // A new attempt is not blocked by the first one.
    DialogFails = false;
    Messages.clear();
    // A new attempt succeeds, so the failed attempt left nothing that makes it look installed.
    EXPECT_EQ(Run({"/INSTALL"}), 0);
    EXPECT_EQ(Messages, Info(kInstalled));
}

// Silent drops the success messages of install and uninstall, but the dialog still runs.
TEST_F(Installation, SilentShowsTheDialogButNoSuccessMessage) {
    EXPECT_EQ(Run({"/INSTALL", "/SILENT"}), 0);
    EXPECT_EQ(DialogFolders.size(), 1u);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Run({"-uninstall", "-silent"}), 0);
    EXPECT_TRUE(Messages.empty());
    EXPECT_FALSE(Installed());
}

// Uninstalling removes only the unit, the link and the service key. The event source, the message
// file and the settings file are kept as they were, and each run asks for one reload.
TEST_F(Installation, RemovalLeavesTheEventSourceTheMessageFileAndTheSettings) {
    ASSERT_EQ(Run({"/INSTALL", "/SILENT"}), 0);
    const TValues eventSource = Values(kEventSourceKey);
    std::filesystem::create_directories(FRoot.File("opt"));
    WriteBytes(FRoot.File("opt") + "/iqoeventmsg.dll", "messages");
    WriteBytes(FRoot.File("opt") + "/iqoRiveDur.ini", "[Settings]\n");

    EXPECT_EQ(Run({"/UNINSTALL"}), 0);
    EXPECT_EQ(Messages, Info("Service uninstalled successfully"));
    EXPECT_FALSE(FileExistsForTest(UnitFile()));
    EXPECT_FALSE(std::filesystem::is_symlink(EnableLink()));
    EXPECT_FALSE(KeyExists(kServiceKey));
    EXPECT_TRUE(KeyExists(kEventSourceKey));
    EXPECT_EQ(Values(kEventSourceKey), eventSource);
    EXPECT_EQ(ReadBytes(FRoot.File("opt") + "/iqoeventmsg.dll"), "messages");
    EXPECT_EQ(ReadBytes(FRoot.File("opt") + "/iqoRiveDur.ini"), "[Settings]\n");
    EXPECT_EQ(Reloads, 2);
}

// With nothing to remove, the error is shown and no reload is asked for.
TEST_F(Installation, RemovingAMissingServiceFails) {
    EXPECT_EQ(Run({"/UNINSTALL", "/SILENT"}), 1);
    EXPECT_EQ(Messages, std::vector<TMessage>{Failure("uninstall", "The specified service does not exist as an installed service.")});
    EXPECT_EQ(Reloads, 0);
}

TEST_F(Installation, AnImagePathThatWouldChangeTheUnitIsRefused) {
    // A newline would add a line of its own to the unit, and systemd gives "%" a meaning in
    // ExecStart. Each is refused with one error message, whose text is not checked here.
    for (const std::string folder : {"line\nExecStartPre=/bin/evil", "per%cent"}) {
        Messages.clear();
        EXPECT_EQ(Run({"/INSTALL"}, Executable(folder)), 1) << folder;
        ASSERT_EQ(Messages.size(), 1u) << folder;
        EXPECT_EQ(Messages[0].first, TInstallMessageKind::Error) << folder;
        EXPECT_FALSE(Installed()) << folder;
    }
    // systemd refuses these in an executable's name however they are quoted.
    for (const std::string folder : {"back\\slash", "double\"quote", "single'quote", "with blank\\and\"both"}) {
        Messages.clear();
        EXPECT_EQ(Run({"/INSTALL"}, Executable(folder)), 1) << folder;
        // The message names the path in the form the unit would hold, quoted when it has a blank,
        // as ServiceImagePath gives it.
        const std::string image = ServiceImagePath(Executable(folder));
        EXPECT_EQ(Messages, std::vector<TMessage>{Failure("install", "systemd cannot run an executable whose path holds "
                                                                     "a backslash or a quotation mark: " + image)})
            << folder;
        EXPECT_FALSE(Installed()) << folder;
        // The event-source key is missing too, so the refusal comes before any registry write.
        EXPECT_FALSE(KeyExists(kEventSourceKey)) << folder;
    }
    // None of the six refused folders reached the dialog.
    EXPECT_TRUE(DialogFolders.empty());
}

// With neither DISPLAY nor WAYLAND_DISPLAY set, information goes to standard output and errors to
// standard error, each ending with a newline; only values that were set before are put back.
TEST_F(Installation, MessagesWithoutADisplayGoToTheStandardStreams) {
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ShowInstallMessage(TInstallMessageKind::Information, kInstalled);
    ShowInstallMessage(TInstallMessageKind::Error, "Service \"x\" failed");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kInstalled) + "\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Service \"x\" failed\n");
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty()) ::setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

// The file-backed registry itself.
TEST(Registry, ValuesRoundTripWithTheirTypes) {
    // Key paths work with or without a leading backslash. String values keep tabs, newlines,
    // backslashes and carriage returns, and names may hold a tab, "=" or a backslash. 4294967295,
    // the largest DWord, survives a new TRegistry over the same folder.
    TTempFolder root;
    TRegistry registry(root.Path());
    ASSERT_TRUE(registry.OpenKey("\\A\\B", true));
    registry.WriteString("text", "tab\there, line\nend, back\\slash\r");
    registry.WriteString("name\twith=odd\\chars", "");
    registry.WriteInteger("number", 4294967295u);
    registry.WriteString("number2", "7");
    // After this write, number2 reads back as DWord 7, not as the string "7".
    registry.WriteInteger("number2", 7);  // a value keeps one type: the last written
    registry.CloseKey();

    TRegistry again(root.Path());
    ASSERT_TRUE(again.OpenKey("A\\B", false));
    EXPECT_EQ(again.Values(), (TValues{{"text", Sz("tab\there, line\nend, back\\slash\r")},
                                       {"name\twith=odd\\chars", Sz("")},
                                       {"number", DWord(4294967295u)},
                                       {"number2", DWord(7)}}));
    // A missing value gives nullopt rather than an empty string.
    EXPECT_EQ(again.ReadValue("missing"), std::nullopt);
    EXPECT_TRUE(again.KeyExists("A"));
}

// Opening a missing key without create fails and leaves no key open, so writes raise. Empty names,
// empty parts, "..", names starting with a dot, forward slashes and the name "values" are all
// refused. Deleting a key removes its subkeys, keeps its parent and closes it if it was open.
TEST(Registry, KeysOpenOnlyAsAskedAndDeleteWithTheirSubkeys) {
    TTempFolder root;
    TRegistry registry(root.Path());
    EXPECT_FALSE(registry.OpenKey("A", false));
    EXPECT_THROW(registry.WriteString("v", "x"), Exception);
    for (const char* bad : {"", "\\", "A\\\\B", "..", "A\\..\\B", ".hidden", "A/B", "values"}) {
        EXPECT_FALSE(registry.OpenKey(bad, true)) << bad;
        EXPECT_FALSE(registry.KeyExists(bad)) << bad;
    }
    ASSERT_TRUE(registry.OpenKey("A\\B\\C", true));
    registry.WriteInteger("v", 1);
    EXPECT_TRUE(registry.DeleteKey("A\\B"));
    EXPECT_FALSE(registry.KeyExists("A\\B\\C"));
    EXPECT_TRUE(registry.KeyExists("A"));
    // A second delete of the same key returns false.
    EXPECT_FALSE(registry.DeleteKey("A\\B"));
    EXPECT_THROW(registry.WriteInteger("v", 2), Exception) << "the deleted key is no longer open";
}

TEST(Registry, AFailedWriteRaisesWithTheValueNameAndKeepsTheOldValues) {
    TTempFolder root;
    TRegistry registry(root.Path());
    ASSERT_TRUE(registry.OpenKey("K", true));
    registry.WriteString("first", "kept");
    // Every write fails with ENOSPC while the scope lasts.
    TFailingFileOperations failing(TFailingFileOperations::TCall::Write, ENOSPC);
    TScopedFileOperations scope(failing);
    try {
        registry.WriteInteger("second", 2);
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        // The message names the value and gives the system's text for the error code.
        EXPECT_EQ(e.Message(), "Failed to set data for 'second': No space left on device");
    }
    // The value written before the failure is still there, and the failed value was not added.
    EXPECT_EQ(registry.Values(), (TValues{{"first", Sz("kept")}}));
}

}  // namespace

// A DISPLAY that is set but names no display that answers (an SSH session whose X forwarding
// is gone): Qt would end the program after the unit, the link and the keys were written. The
// dialog and the messages take the paths without a display instead: here, with no terminal on
// standard input, the dialog says that nothing was changed and the installation goes on.
TEST_F(Installation, ADisplayThatCannotBeOpenedCountsAsNone) {
    // A display name that nothing answers. WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset, so no
    // other display or platform choice can hide the problem; each TScopedEnvironment restores its
    // variable at the end.
    TScopedEnvironment display("DISPLAY", ":97");
    TScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
    TScopedEnvironment platform("QT_QPA_PLATFORM", nullptr);
    // DisplayAvailable must try the display, not only check that the variable is set.
    EXPECT_FALSE(DisplayAvailable());
    RealDialogAndMessages = true;
    // Standard input becomes /dev/null, so the dialog finds no terminal; the saved descriptor puts
    // the real input back after both runs.
    const int savedInput = ::dup(STDIN_FILENO);
    const int noInput = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(::dup2(noInput, STDIN_FILENO), 0);
    ::close(noInput);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int installed = Run({"/INSTALL"});
    const std::string installOut = ::testing::internal::GetCapturedStdout();
    const std::string installErr = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStdout();
    const int removed = Run({"/UNINSTALL"});
    const std::string removeOut = ::testing::internal::GetCapturedStdout();
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    EXPECT_EQ(installed, 0);
    EXPECT_EQ(installOut, std::string(kInstalled) + "\n");
    // The notice goes to standard error and names the settings file in the executable's folder,
    // while the success message still goes to standard output.
    EXPECT_NE(installErr.find("No display and no terminal: the connection settings in " + FRoot.File("opt") +
                              "/iqoRiveDur.ini were not changed."),
              std::string::npos)
        << installErr;
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(removeOut, "Service uninstalled successfully\n");
    EXPECT_FALSE(Installed());
}

// Ctrl-C (or the end of the session) while the dialog is open undoes the installation and
// reports it; the program's own handling of the signal comes back afterwards.
TEST_F(Installation, ASignalDuringTheDialogUndoesTheInstallation) {
    // Each signal makes the install return 1 with one error and leaves nothing installed. The
    // handler then reads SIG_DFL again, as it was before Run; a normal install afterwards still
    // succeeds.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        Messages.clear();
        DialogSignal = signal;
        EXPECT_EQ(Run({"/INSTALL", "/SILENT"}), 1);
        EXPECT_EQ(Messages, std::vector<TMessage>{Failure("install", "Interrupted by a signal")});
        EXPECT_FALSE(Installed());
        // Asks only for the current action; passing nullptr as the new action leaves it unchanged.
        struct sigaction now {};
        ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
    DialogSignal = 0;
    Messages.clear();
    EXPECT_EQ(Run({"/INSTALL"}), 0);
    EXPECT_EQ(Messages, Info(kInstalled));
}

// The terminal form of the dialog (no display, a terminal on standard input) ended by the end
// of input: the dialog closes as Cancel does, saving nothing, and the installation goes on.
TEST_F(Installation, TheEndOfInputInTheTerminalDialogCancelsItAndTheInstallationGoesOn) {
    TScopedEnvironment display("DISPLAY", nullptr);
    TScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
    RealDialogAndMessages = true;
    int terminal = -1;
    int program = -1;
    // The test writes to the terminal end, and the program end becomes standard input. Ctrl-D at
    // the start of a line makes the program's read report end of input.
    ASSERT_EQ(::openpty(&terminal, &program, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::write(terminal, "\x04", 1), 1);  // Ctrl-D: the end of input
    const int savedInput = ::dup(STDIN_FILENO);
    ASSERT_GE(::dup2(program, STDIN_FILENO), 0);
    ::testing::internal::CaptureStdout();
    const int installed = Run({"/INSTALL"});
    const std::string out = ::testing::internal::GetCapturedStdout();
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    ::close(program);
    ::close(terminal);
    // The dialog's read at end of input can leave std::cin in a failed state, which would carry
    // over into later tests.
    std::cin.clear();
    EXPECT_EQ(installed, 0);
    EXPECT_NE(out.find("Cancelled: the connection settings were not changed.\n"), std::string::npos) << out;
    // The success message comes after the dialog's notice, as the last line of output.
    EXPECT_EQ(out.substr(out.size() - std::string(kInstalled).size() - 1), std::string(kInstalled) + "\n");
    EXPECT_TRUE(FileExistsForTest(UnitFile()));
    // Cancelling saved nothing, so no settings file was made.
    EXPECT_FALSE(FileExistsForTest(FRoot.File("opt") + "/iqoRiveDur.ini"));
}
