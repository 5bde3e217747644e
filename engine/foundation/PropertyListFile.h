#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane {

// Reads property-list files (XML, binary or old-style text; text also in UTF-16), bounded: only a regular
// file is read, opened without blocking (a FIFO or a device named "*.plist" can never hang a reader) and at
// most a given number of bytes; anything else is unreadable.
class PropertyListFile {
public:
    // Files larger than this are unreadable.
    static constexpr std::size_t largestFile = 16 * 1024 * 1024;
    // Launch-job property lists are small; a larger one is unreadable.
    static constexpr std::size_t largestJobFile = 1000000;

    // A moment as a property list holds it: in microseconds, so that any year from far before 1900
    // to far beyond 4000 keeps its value.
    using Date = std::chrono::sys_time<std::chrono::microseconds>;

    // A parsed value: a view into the document that owns it (keep the document while using it).
    class Value {
    public:
        bool isDictionary() const;
        bool isArray() const;
        std::optional<std::string> string() const;
        // The bytes of a data value; nothing for any other kind.
        std::optional<std::string> data() const;
        std::optional<bool> boolean() const;
        // An integer, or a real number cut towards zero; nothing for any other kind.
        std::optional<std::int64_t> integer() const;
        // A date to the microsecond; nothing for any other kind or a date no clock can hold.
        std::optional<Date> date() const;
        // The dictionary's entry `key`; nothing for a missing entry or when this is no dictionary.
        std::optional<Value> operator[](const char* key) const;
        std::optional<Value> operator[](const std::string& key) const { return (*this)[key.c_str()]; }
        // The entries of a dictionary (in stored order) or the elements of an array; empty otherwise.
        std::vector<std::pair<std::string, Value>> entries() const;
        std::vector<Value> elements() const;

    private:
        friend class PropertyListFile;
        explicit Value(void* node) : node_(node) {}
        void* node_;
    };

    // A parsed property list.
    class Document {
    public:
        Value root() const { return Value(root_.get()); }

    private:
        friend class PropertyListFile;
        explicit Document(std::shared_ptr<void> root) : root_(std::move(root)) {}
        std::shared_ptr<void> root_;
    };

    // The file parsed. A link is followed to its target, which must be a regular file of at most
    // `limit` bytes. Nothing when it cannot be read or does not parse.
    static std::optional<Document> read(const std::string& file, std::size_t limit = largestFile);
    // Property-list bytes already in memory: XML, binary or the older text format of braces and
    // parentheses that the Mac still accepts.
    static std::optional<Document> parse(std::string_view bytes);
    // The older text format alone ("{ key = value; }", "( a, b )", "<0fa1>", quoted and bare
    // strings, comments), and the strings-file form of bare "key = value;" pairs.
    static std::optional<Document> parseOpenStep(std::string_view bytes);

    // The top-level dictionary's string entry `key`; nothing when the file cannot be read, does not
    // parse, is not a dictionary, or the entry is missing or not a string. A link at the file itself
    // is never followed.
    static std::optional<std::string> string(const std::string& file, const char* key);
    // The same for property-list bytes already in memory.
    static std::optional<std::string> stringIn(std::string_view bytes, const char* key);
    // Every key of the top-level dictionary, with its value when that is a string; empty when the
    // file cannot be read, does not parse or is not a dictionary.
    static std::map<std::string, std::optional<std::string>> entries(const std::string& file);
};

} // namespace kestrane
