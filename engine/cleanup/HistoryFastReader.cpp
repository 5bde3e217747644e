// simdjson builds its on-demand reader for the one instruction set the compiler may assume; for
// a plain x86-64 build that is its portable form, which reads a byte at a time, several times
// slower than the bytes arrive from the file. This file alone is therefore built for AVX2 (see
// the engine's build), is the only one that includes simdjson, and hands out plain values only,
// so no code built for AVX2 is shared with the rest of the program; runs() asks the processor
// before any of it is used.
#include "engine/cleanup/HistoryFastReader.h"

#include <cmath>
#include <simdjson.h>

namespace kestrane::HistoryFastReader {

namespace {

namespace ondemand = simdjson::ondemand;

class Reader {
public:
    explicit Reader(Events& events) : events_(events) {}

    bool document(ondemand::document& document) {
        ondemand::object object;
        if (document.get_object().get(object)) return false;
        if (!members(object)) return false;
        // Anything after the object but white space: not one JSON document.
        return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
    }

private:
    bool members(ondemand::object& object) {
        events_.startObject();
        for (auto field : object) {
            std::string_view name;
            if (field.unescaped_key().get(name)) return false;
            events_.key(name);
            ondemand::value inner;
            if (field.value().get(inner)) return false;
            if (!value(inner)) return false;
        }
        events_.endObject();
        return true;
    }

    bool value(ondemand::value& value) {
        ondemand::json_type type;
        if (value.type().get(type)) return false;
        switch (type) {
        case ondemand::json_type::object: {
            ondemand::object object;
            if (value.get_object().get(object)) return false;
            if (events_.wantsObjectText()) {
                std::string_view text;
                if (object.raw_json().get(text)) return false;
                bool rewound = false;
                if (object.reset().get(rewound)) return false;
                events_.objectText(text);
            }
            return members(object);
        }
        case ondemand::json_type::array: {
            ondemand::array array;
            if (value.get_array().get(array)) return false;
            events_.startArray();
            for (auto element : array) {
                ondemand::value inner;
                if (element.get(inner)) return false;
                if (!this->value(inner)) return false;
            }
            events_.endArray();
            return true;
        }
        case ondemand::json_type::string: {
            std::string_view text;
            if (value.get_string().get(text)) return false;
            events_.string(text);
            return true;
        }
        case ondemand::json_type::number:
            return number(value);
        case ondemand::json_type::boolean: {
            bool flag = false;
            if (value.get_bool().get(flag)) return false;
            events_.boolean(flag);
            return true;
        }
        case ondemand::json_type::null: {
            bool isNull = false;
            if (value.is_null().get(isNull) || !isNull) return false;
            events_.null();
            return true;
        }
        }
        return false;
    }

    bool number(ondemand::value& value) {
        const std::string_view token = value.raw_json_token();
        ondemand::number number;
        if (value.get_number().get(number)) return false;
        switch (number.get_number_type()) {
        case ondemand::number_type::signed_integer:
            if (!token.empty() && token.front() == '-')
                events_.signedInteger(number.get_int64());
            else
                events_.unsignedInteger(static_cast<std::uint64_t>(number.get_int64()));
            return true;
        case ondemand::number_type::unsigned_integer:
            events_.unsignedInteger(number.get_uint64());
            return true;
        case ondemand::number_type::floating_point_number: {
            const double floating = number.get_double();
            if (!std::isfinite(floating)) return false;
            events_.floating(floating);
            return true;
        }
        }
        return false;
    }

    Events& events_;
};

} // namespace

bool runs() {
#if defined(__x86_64__)
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                  __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("abm");
    return supported;
#else
    return true;
#endif
}

std::size_t padding() {
    return simdjson::SIMDJSON_PADDING;
}

bool read(std::string_view text, std::size_t capacity, Events& events) {
    if (capacity < text.size() + simdjson::SIMDJSON_PADDING) return false;
    // A parser of its own: its index of the text is as large as a large history, and is not
    // worth keeping between reads that are seconds or hours apart.
    ondemand::parser parser;
    ondemand::document document;
    if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), capacity)).get(document))
        return false;
    Reader reader(events);
    return reader.document(document);
}

} // namespace kestrane::HistoryFastReader
