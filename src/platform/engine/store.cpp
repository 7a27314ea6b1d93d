#include "platform/engine/store.h"

#include "platform/engine/json.h"
#include "platform/engine/log.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tolvex::platform {

namespace fs = std::filesystem;

namespace {

// The check covers the values, not the layout: a person may re-indent the file without breaking
// it. Texts with broken UTF-8 are written with replacement characters, and checked as written.
// How deep a store file may nest; deeper ones are refused as damaged.
constexpr int kMaxDepth = 64;

std::string checkOf(const nlohmann::json& content) {
    return crc32Hex(content.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A whole number as JSON may write it: 250, or 250.0 and 2.5e2; those beyond 64 bits do not count.
std::optional<std::int64_t> asInt64(const nlohmann::json& v) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u <= kMax ? std::optional<std::int64_t>(static_cast<std::int64_t>(u)) : std::nullopt;
    }
    if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Beyond 2^53 a decoded number may be a rounded one (an integer too large for 64 bits is
        // decoded as floating point), so only the exactly representable range counts.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 0x1p53) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

// How a stored value reads, for the log line that says why it was ignored.
std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::string:
        return "a text";
    case nlohmann::json::value_t::boolean:
        return "true/false";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "a number too large";
    case nlohmann::json::value_t::number_float: {
        const double d = v.get<double>();
        return std::fabs(d) > 0x1p53 ? "a number too large" : "a number with a fraction";
    }
    case nlohmann::json::value_t::array:
        return "a list";
    case nlohmann::json::value_t::object:
        return "an object";
    case nlohmann::json::value_t::null:
        return "null";
    default:
        return "an unknown value";
    }
}

fs::path withSuffix(const fs::path& p, const std::string& suffix) {
    fs::path out = p;
    out += suffix;
    return out;
}

// The n of a name `<file>.bad-<n>`, or 0 for any other name.
int damagedNumber(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.size() - prefix.size() > 6) {
        return 0;
    }
    int n = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return 0;
        }
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// Whether `key` is the check's own name with a byte or two changed (or one with the check's mark):
// a file that lost its check by damage, not one of the older versions that wrote none (they wrote
// no key near it).
bool nearTheCheckName(const std::string& key, std::string_view check) {
    if (!key.empty() && key[0] == check[0]) {
        return true;
    }
    if (key.size() != check.size()) {
        return false;
    }
    int differing = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        differing += key[i] != check[i] ? 1 : 0;
    }
    return differing <= 2;
}

} // namespace

KeyValueStore::FolderHold::FolderHold(const FolderHold& other) {
    std::string error;
    if (other.held() && other.files_->lockFolder(other.dir_, error) == StoreFiles::Lock::Held) {
        keep(*other.files_, other.dir_);
    }
}

KeyValueStore::FolderHold::~FolderHold() {
    if (files_ != nullptr) {
        files_->unlockFolder(dir_);
    }
}

void KeyValueStore::FolderHold::keep(StoreFiles& files, const fs::path& dir) {
    files_ = &files;
    dir_ = dir;
}

KeyValueStore::KeyValueStore(fs::path dataDir, std::string name, Log& log, StoreFiles* files)
    : dir_(std::move(dataDir)), path_(dir_ / (name + ".json")), copyPath_(withSuffix(path_, ".bak")),
      log_(log), files_(files != nullptr ? *files : systemFiles()) {}

std::string KeyValueStore::encode(const nlohmann::json& content) {
    nlohmann::json doc = content;
    doc.erase(kCheckKey);
    doc[kCheckKey] = checkOf(content);
    // Texts typed by the player could hold broken UTF-8; replace it rather than fail the save.
    std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (text.size() > kMaxFileBytes) {
        // Content near the limit (only a hand-made file brings that) goes on one line, which fits
        // more often.
        text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    return text;
}

KeyValueStore::Decoded KeyValueStore::decode(std::string_view text) {
    Decoded out;
    if (text.size() > kMaxFileBytes) {
        out.problem = "is too large";
        return out;
    }
    auto doc = parseJson(text, {.maxBytes = kMaxFileBytes, .maxDepth = kMaxDepth});
    if (!doc) {
        out.problem = nestsDeeperThan(text, kMaxDepth) ? "is nested too deep" : "is not valid JSON";
        return out;
    }
    if (!doc->is_object()) {
        out.problem = "does not hold a JSON object";
        return out;
    }
    if (const auto check = doc->find(kCheckKey); check != doc->end()) {
        const nlohmann::json stated = *check;
        doc->erase(check);
        if (!stated.is_string() || stated.get<std::string>() != checkOf(*doc)) {
            out.problem = "fails its check (changed or damaged)";
            return out;
        }
        out.checked = true;
    } else {
        for (const auto& item : doc->items()) {
            if (nearTheCheckName(item.key(), kCheckKey)) {
                out.problem = "has lost its check (damaged)";
                return out;
            }
        }
    }
    out.content = std::move(*doc);
    return out;
}

void KeyValueStore::removeStaleTemporaries() {
    // Left by a save that was cut short; the file it was meant to replace is still whole. Only the
    // process that keeps the folder saves the store, so none of them is in use.
    const std::string file = path_.filename().string();
    const std::string copy = copyPath_.filename().string();
    for (const std::string& name : files_.list(dir_)) {
        if (!isTemporaryFor(name, file) && !isTemporaryFor(name, copy)) {
            continue;
        }
        const fs::path tmp = dir_ / name;
        files_.remove(tmp);
        log_.line(files_.exists(tmp)
                      ? "store: could not remove " + tmp.string() + ", left by an interrupted save"
                      : "store: removed " + tmp.string() + ", left by an interrupted save");
    }
}

bool KeyValueStore::takeFolder() {
    if (folder_.held()) {
        return true;
    }
    std::string error;
    switch (files_.lockFolder(dir_, error)) {
    case StoreFiles::Lock::Held:
        folder_.keep(files_, dir_);
        // A folder made since this game first looked (by its first save, its first run's record)
        // holds nothing a save cut short in another process could have left.
        sweepDue_ = !folderMadeSince_;
        folderMadeSince_ = false;
        if (anotherCopy_) {
            log_.line("store: " + dir_.string() + " is free again; this copy of the game saves from now on");
        }
        anotherCopy_ = false;
        return true;
    case StoreFiles::Lock::Taken:
        folderMadeSince_ = false;
        if (!anotherCopy_) {
            log_.line("store: another copy of the game is using " + dir_.string() +
                      "; this one shows the progress but cannot save it while that one is open");
        }
        anotherCopy_ = true;
        return false;
    case StoreFiles::Lock::Unavailable:
        // No folder yet (the first save makes it), or one that cannot be locked: saved as before.
        if (!files_.exists(dir_)) {
            folderMadeSince_ = true;
        }
        return true;
    }
    return true;
}

// The values as they were last saved, for a store that cannot save now: the file's, else its
// copy's. Nothing on disk is touched.
void KeyValueStore::showLastGood(const FileRead& file) {
    if (savedKnown_) {
        return;
    }
    std::optional<nlohmann::json> values;
    if (file.status == FileRead::Status::Read) {
        Decoded decoded = decode(file.bytes);
        if (decoded.content && (decoded.checked || !copyIsChecked())) {
            values = std::move(decoded.content);
        }
    }
    if (!values) {
        const FileRead copy = files_.read(copyPath_, kMaxFileBytes);
        if (copy.status == FileRead::Status::Read) {
            values = decode(copy.bytes).content;
        }
    }
    if (values) {
        content_ = *values;
        saved_ = std::move(*values);
        savedKnown_ = true;
        log_.line("store: showing the last good values of " + path_.string() +
                  "; they cannot be saved for now");
    }
}

// Whether the copy was written by a game that checks its files.
bool KeyValueStore::copyIsChecked() {
    const FileRead copy = files_.read(copyPath_, kMaxFileBytes);
    return copy.status == FileRead::Status::Read && decode(copy.bytes).checked;
}

void KeyValueStore::load() {
    loggedKeys_.clear();
    if (!takeFolder()) {
        showLastGood(files_.read(path_, kMaxFileBytes));
        return;
    }
    // Only a process that had the folder before this one took it can have left them: looked for once
    // a take, not at every load (the end of each run loads the store, and listing the folder is
    // the slowest part of it in the page's file system).
    if (sweepDue_) {
        removeStaleTemporaries();
        sweepDue_ = false;
    }

    const FileRead file = files_.read(path_, kMaxFileBytes);
    switch (file.status) {
    case FileRead::Status::Failed:
        readable_ = false;
        log_.line("store: " + path_.string() + " cannot be read (" + file.error +
                  "); keeping the values in memory and not saving until it can be read");
        showLastGood(file);
        return;
    case FileRead::Status::Missing:
        // Only an interrupted recovery leaves a good copy without the store.
        fallBackToCopy("is missing");
        return;
    case FileRead::Status::Read:
        break;
    }
    Decoded decoded = decode(file.bytes);
    if (decoded.content && !decoded.checked && copyIsChecked()) {
        decoded.content.reset();
        decoded.problem = "has no check although its copy has one (damaged)";
    }
    if (decoded.content) {
        adopt(std::move(*decoded.content), false);
        return;
    }
    moveAside(path_, decoded.problem);
    fallBackToCopy(decoded.problem);
}

void KeyValueStore::fallBackToCopy(const std::string& why) {
    const FileRead copy = files_.read(copyPath_, kMaxFileBytes);
    if (copy.status == FileRead::Status::Failed) {
        // The copy may hold the progress: nothing is replaced until it can be read.
        readable_ = false;
        log_.line("store: " + path_.string() + " " + why + " and its copy cannot be read (" + copy.error +
                  "); keeping the values in memory and not saving until it can be read");
        return;
    }
    if (copy.status == FileRead::Status::Missing) {
        adopt(nlohmann::json::object(), false);
        return;
    }
    Decoded decoded = decode(copy.bytes);
    if (!decoded.content) {
        moveAside(copyPath_, decoded.problem);
        log_.line("store: no good copy of " + path_.string() + "; starting from an empty store");
        adopt(nlohmann::json::object(), false);
        return;
    }
    log_.line("store: " + path_.string() + " " + why + "; using the last good copy " + copyPath_.string());
    adopt(std::move(*decoded.content), true);
}

void KeyValueStore::adopt(nlohmann::json doc, bool rewrite) {
    const bool wasUnreadable = !readable_;
    readable_ = true;
    // Changes that could not be saved are newer than the file, as long as nobody else changed it.
    const bool changedHere = savedKnown_ && content_ != saved_;
    const bool unsaved = changedHere && doc == saved_;
    saved_ = std::move(doc);
    savedKnown_ = true;
    if (unsaved) {
        // While saves are held the session's values are meant to stay in memory only.
        if (!savesHeld_) {
            log_.line("store: " + path_.string() +
                      (wasUnreadable ? " is readable again; saving the values kept in memory"
                                     : ": saving the values set since the last save"));
        }
    } else {
        if (changedHere && !savesHeld_) {
            // Another copy of the game saved meanwhile: its values are newer than this one's.
            log_.line("store: " + path_.string() +
                      " changed since it was read; its values replace the ones "
                      "that could not be saved");
        }
        content_ = saved_;
    }
    if (unsaved || rewrite) {
        save();
    }
}

void KeyValueStore::moveAside(const fs::path& file, const std::string& reason) {
    // After the newest `.bad-<n>`, so the order of damaged files stays clear; only the last few stay.
    const std::string prefix = file.filename().string() + ".bad-";
    std::set<int> numbers;
    for (const std::string& name : files_.list(dir_)) {
        if (const int n = damagedNumber(name, prefix); n > 0) {
            numbers.insert(n);
        }
    }
    const int next = numbers.empty() ? 1 : *numbers.rbegin() + 1;
    const fs::path bad = withSuffix(file, ".bad-" + std::to_string(next));
    if (const auto error = files_.rename(file, bad)) {
        log_.line("store: " + file.string() + " " + reason + "; could not move it aside: " + *error);
        return;
    }
    log_.line("store: " + file.string() + " " + reason + "; moved aside to " + bad.string());
    for (const int n : numbers) {
        if (n <= next - kKeptDamaged) {
            files_.remove(withSuffix(file, ".bad-" + std::to_string(n)));
        }
    }
}

void KeyValueStore::holdSaves(bool held) {
    if (held && !savesHeld_) {
        beforeHold_ = content_;
    } else if (!held && savesHeld_) {
        content_ = std::move(beforeHold_);
        beforeHold_ = nullptr;
    }
    savesHeld_ = held;
}

bool KeyValueStore::save() {
    const auto fail = [this](const std::string& what) {
        log_.line("store: saving " + path_.string() + " failed: " + what);
        return false;
    };
    if (savesHeld_) {
        return true;
    }
    if (!readable_) {
        return fail("it could not be read, so it is left as it is");
    }
    if (anotherCopy_) {
        return fail("another copy of the game is using the folder");
    }
    const std::string text = encode(content_);
    // What `encode` writes is an object with its check, made the way `decode` checks it: it reads
    // back unless it is too large or nests too deep, which is all that is looked at here (decoding
    // it whole again cost the save at a run's end half of its time on a slow phone).
    if (text.size() > kMaxFileBytes || nestsDeeperThan(text, kMaxDepth)) {
        return fail("its content would not read back (" + std::to_string(text.size()) + " bytes, at most " +
                    std::to_string(kMaxFileBytes) + "), so nothing was written");
    }
    if (auto error = files_.makeFolder(dir_)) {
        return fail(*error);
    }
    if (!takeFolder()) {
        return fail("another copy of the game is using the folder");
    }
    if (auto error = replaceAtomically(files_, path_, text, beforeRename_)) {
        return fail(*error);
    }
    saved_ = content_;
    savedKnown_ = true;
    // The rename is only durable once the folder itself is on disk.
    if (auto error = files_.syncFolder(dir_)) {
        return fail(*error);
    }
    // The copy follows only once the new store is safely down, so one of the two is always whole.
    if (auto error = replaceAtomically(files_, copyPath_, text)) {
        log_.line("store: the copy " + copyPath_.string() + " was not replaced: " + *error);
    } else if (auto flushError = files_.syncFolder(dir_)) {
        log_.line("store: the copy " + copyPath_.string() + " may not be on disk: " + *flushError);
    }
    return true;
}

bool KeyValueStore::has(const std::string& key) const {
    return content_.contains(key);
}

void KeyValueStore::ignored(const std::string& key, const nlohmann::json& value, const char* wanted) const {
    if (loggedKeys_.insert(key).second) {
        log_.line("store: " + path_.filename().string() + ": ignored \"" + key + "\" (" + describe(value) +
                  ", not " + wanted + ")");
    }
}

std::optional<std::int64_t> KeyValueStore::getInt(const std::string& key) const {
    const auto it = content_.find(key);
    if (it == content_.end()) {
        return std::nullopt;
    }
    if (auto value = asInt64(*it)) {
        return value;
    }
    ignored(key, *it, "a whole number");
    return std::nullopt;
}

std::optional<std::string> KeyValueStore::getString(const std::string& key) const {
    const auto it = content_.find(key);
    if (it == content_.end()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    ignored(key, *it, "a text");
    return std::nullopt;
}

void KeyValueStore::setInt(const std::string& key, std::int64_t value) {
    content_[key] = value;
}

void KeyValueStore::setString(const std::string& key, const std::string& value) {
    content_[key] = value;
}

void KeyValueStore::setList(const std::string& key, const nlohmann::json& list) {
    content_[key] = list;
}

} // namespace tolvex::platform
