# Runs the hidden-state check on a small tree with known cases and checks that it fails and
# names exactly the objects that keep state, and none of the declarations that look like them.
# Run as: cmake -DCHECK=<CheckState.cmake> -DWORK_DIR=<scratch folder> -P CheckStateTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CheckTestSupport.cmake)
source(service/Memo.cpp [[
namespace vl {
namespace {
std::mutex memoLock;
std::map<std::string, int> counts = {};
static int calls = 0;
const std::string kName = "memo";
constexpr int kLimit = 3;
static const char* const kNames[] = {"a", "b"};
std::string joined(const std::string& a,
                   const std::string& b);
int twice(int value);
Memo& Memo::operator=(const Memo& other) = default;
} // namespace
Memo& shared()
{
    static Memo memo;
    static std::function<void()> onChange;
    static const std::vector<int> kTable = {1, 2};
    static constexpr int kSize = 2;
    thread_local int depth = 0;
    auto copy = static_cast<int>(kSize); // static Memo memo;
    return memo;
}
} // namespace vl]])
source(service/Memo.h [[
class Memo
{
public:
    static Memo& shared();
    static std::function<void()> makeHandler(int kind);
    static std::vector<int>
    listed(int count);
    static constexpr int kMost = 4;
    static inline const char* kTitle = "memo";
    static int s_instances;
};]])
source(platform/Once.cpp [[
void initialise()
{
    static std::once_flag once;
}]])

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} "-DALLOWED=platform/Once.cpp|static std::once_flag once"
          -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(expected
    "src/service/Memo.cpp: an object at namespace scope that is not const: std::mutex memoLock\n"
    "src/service/Memo.cpp: an object at namespace scope that is not const: std::map<std::string, int> counts = {}\n"
    "src/service/Memo.cpp: an object at namespace scope that is not const: static int calls = 0\n"
    "src/service/Memo.cpp: a static object that is not const: static Memo memo\n"
    "src/service/Memo.cpp: a static object that is not const: static std::function<void\\(\\)> onChange\n"
    "src/service/Memo.cpp: a thread-local object: thread_local int depth = 0\n"
    "src/service/Memo.h: a static object that is not const: static int s_instances\n"
    "7 object\\(s\\) keep state")
# Constants, declarations of functions and the allowed line are no state.
set(allowed kName kLimit kNames joined twice operator kTable kSize static_cast "Memo. shared"
    makeHandler listed kMost kTitle once_flag)
expect_check_output(${result} "${output}" EXPECTED ${expected} UNEXPECTED ${allowed})
