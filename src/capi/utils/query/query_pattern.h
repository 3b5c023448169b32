#pragma once
// The patterns of `~=`: regular expressions searched anywhere in a text, with
// letter case ignored. The matcher is RE2, which runs in time linear in the
// text whatever the pattern, so no pattern a host passes can hang the library.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace re2 {
class RE2;
}

namespace morvalden {

class QueryPattern {
public:
    // "(?i)" followed by the pattern text; on failure the matcher's own message.
    static std::variant<QueryPattern, std::string> compile(std::string_view pattern);

    // True when the pattern matches somewhere in the text.
    bool search(std::string_view text) const;

    const std::string& source() const noexcept { return source_; }
    friend bool operator==(const QueryPattern& a, const QueryPattern& b) { return a.source_ == b.source_; }

private:
    std::string source_;
    std::shared_ptr<const re2::RE2> compiled_;
};

}  // namespace morvalden
