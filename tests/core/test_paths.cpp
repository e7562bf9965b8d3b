// Where the player's files go: the XDG folders from the environment, the portable layout,
// and the folders made on first start.
#include "core/file.h"
#include "core/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks path resolution without touching the real environment: g_env stands in for it, and
// fake_env is passed to user_dirs_xdg as the lookup function. The first test only inspects the
// returned UserDirs. The second installs one with user_dirs_set, which user_path, user_base and
// user_dir_make then rely on, so that call has to come first. The last test needs none of this and
// looks at the program's own location.
std::map<std::string, std::string> g_env;
const char* fake_env(const char* name) {
    auto it = g_env.find(name);
    // An unset name gives null while an empty value gives "", so the two cases stay distinct. The
    // pointer lasts only until g_env is next assigned.
    return it == g_env.end() ? nullptr : it->second.c_str();
}

} // namespace

TEST(UserDirs, XdgFoldersFromTheEnvironment) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        const char* config;
        const char* state;
        const char* cache;
        const char* data;
    } cases[] = {
        {"every variable set",
         {{"HOME", "/home/p"},
          {"XDG_CONFIG_HOME", "/x/conf"},
          {"XDG_STATE_HOME", "/x/state"},
          {"XDG_CACHE_HOME", "/x/cache"},
          {"XDG_DATA_HOME", "/x/data"}},
         "/x/conf/cubewright",
         "/x/state/cubewright",
         "/x/cache/cubewright",
         "/x/data/cubewright"},
        {"none set: the folders under HOME",
         {{"HOME", "/home/p"}},
         "/home/p/.config/cubewright",
         "/home/p/.local/state/cubewright",
         "/home/p/.cache/cubewright",
         "/home/p/.local/share/cubewright"},
        {"empty and relative values are ignored, trailing slashes dropped",
         {{"HOME", "/home/p/"},
          {"XDG_CONFIG_HOME", ""},
          {"XDG_STATE_HOME", "rel/state"},
          {"XDG_CACHE_HOME", "/c//"},
          {"XDG_DATA_HOME", "./d"}},
         "/home/p/.config/cubewright",
         "/home/p/.local/state/cubewright",
         "/c/cubewright",
         "/home/p/.local/share/cubewright"},
    };
    for (const Case& c : cases) {
        // Replaces the whole map, so no variable carries over from the previous case.
        g_env = c.env;
        UserDirs d = user_dirs_xdg(fake_env);
        EXPECT_FALSE(d.portable) << c.what;
        EXPECT_EQ(d.dir[USER_DIR_CONFIG], c.config) << c.what;
        EXPECT_EQ(d.dir[USER_DIR_STATE], c.state) << c.what;
        EXPECT_EQ(d.dir[USER_DIR_CACHE], c.cache) << c.what;
        EXPECT_EQ(d.dir[USER_DIR_DATA], c.data) << c.what;
    }
    // Without a usable home nothing can be placed: the working directory it is.
    for (auto env : {std::map<std::string, std::string>{{"XDG_CONFIG_HOME", "/x"}},
                     std::map<std::string, std::string>{{"HOME", "relative"}}}) {
        // The first has an absolute config folder but no HOME, the second a HOME that is not
        // absolute; both end up portable.
        g_env = env;
        EXPECT_TRUE(user_dirs_xdg(fake_env).portable);
    }
}

TEST(UserDirs, PathsAndFirstStartFolders) {
    // The process id keeps simultaneous runs out of each other's folders.
    std::string root = ::testing::TempDir() + "cw_user_dirs_" + std::to_string(getpid());
    std::filesystem::remove_all(root);
    g_env = {{"HOME", root + "/home"}, {"XDG_CACHE_HOME", root + "/deep/er/cache"}};
    user_dirs_set(user_dirs_xdg(fake_env));
    EXPECT_EQ(user_path(USER_DIR_CONFIG, "config.ini"),
              root + "/home/.config/cubewright/config.ini");
    EXPECT_EQ(user_path(USER_DIR_CACHE, "cache/01020304.vxl"),
              root + "/deep/er/cache/cubewright/cache/01020304.vxl");
    EXPECT_EQ(user_base(USER_DIR_DATA), root + "/home/.local/share/cubewright");

    user_dir_make(USER_DIR_CACHE, "cache");
    // With a null subfolder the base folder itself is made.
    user_dir_make(USER_DIR_CONFIG, nullptr);
    EXPECT_TRUE(file_dir_exists(root + "/deep/er/cache/cubewright/cache"));
    EXPECT_TRUE(file_dir_exists(root + "/home/.config/cubewright"));
    struct stat st;
    // Neither call names this folder; it exists only as a parent made on the way to the cache.
    ASSERT_EQ(stat((root + "/deep/er").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "missing parents are private";

    // From here paths are relative: the base is empty and user_path adds no leading slash.
    user_dirs_set(user_dirs_portable());
    EXPECT_EQ(user_path(USER_DIR_STATE, "logs/01-02-2030.log"), "logs/01-02-2030.log");
    EXPECT_EQ(user_base(USER_DIR_DATA), "");
    std::filesystem::remove_all(root);
}

TEST(Paths, InstalledDataDirectoryIsBesideTheProgramsFolder) {
    // The ".." stays in the result, as the path is not normalised.
    EXPECT_EQ(program_data_dir("/usr/bin"), "/usr/bin/../share/cubewright");
    // The test programs run from the build tree, which has no data directory.
    EXPECT_FALSE(program_installed());
    EXPECT_EQ(asset_root(), program_dir());
}
