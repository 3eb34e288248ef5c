/*
 * Turns free-form genre names into one canonical spelling and links stored genres to a fixed set
 * of top genres through the genre_top_map table. canonicalizeGenre only rewrites text;
 * matchGenreToTopSlugs expects text in that form and finds slugs from an exact alias table or,
 * failing that, from keyword rules. mapGenreToTopReporting then looks up each slug's row in
 * top_genres and stores a link. seedTopGenres must therefore run before any mapping, because a
 * slug without a row gives no link. The lookup tables and patterns are read-only once built, so
 * calls share no changing state in memory.
 */
#include "db/genres.h"

#include <re2/re2.h>

#include <array>
#include <utility>
#include <vector>

#include "support/log.h"
#include "support/unicode_text.h"
#include "uuidgen/uuid.h"

namespace auralcrate::db {
namespace {

struct TopGenre {
    std::string_view name;
    std::string_view slug;
};

// Seeding order; names and slugs are both unique, so reseeding keeps the ids.
constexpr std::array<TopGenre, 25> kTopGenres = {{
    {"Pop", "pop"},
    {"Rock", "rock"},
    {"Hip Hop", "hiphop"},
    {"R&B", "rnb"},
    {"Electronic", "electronic"},
    {"Dance", "dance"},
    {"House", "house"},
    {"Techno", "techno"},
    {"Ambient", "ambient"},
    {"Lo-fi", "lofi"},
    {"Jazz", "jazz"},
    {"Classical", "classical"},
    {"Country", "country"},
    {"Metal", "metal"},
    {"Punk", "punk"},
    {"Folk", "folk"},
    {"Blues", "blues"},
    {"Soul", "soul"},
    {"Reggae", "reggae"},
    {"Latin", "latin"},
    {"K-Pop", "kpop"},
    {"J-Pop", "jpop"},
    {"Soundtrack", "soundtrack"},
    {"Indie", "indie"},
    {"Alternative", "alternative"},
}};

// Whole names or parts of names; hyphenated spellings arrive here as spaces.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCanonicalAliases = {{
    {"lo fi", "lofi"},
    {"hip hop", "hiphop"},
    {"r&b", "rnb"},
    {"r & b", "rnb"},
}};

// Cut in this order, each at most once.
constexpr std::array<std::string_view, 4> kGenreSuffixes = {" beats", " music", " songs", " soundtracks"};

// Consulted first: an exact hit gives that slug alone.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kTopGenreAliases = {{
    {"pop", "pop"},
    {"rock", "rock"},
    {"hiphop", "hiphop"},
    {"hip hop", "hiphop"},
    {"rnb", "rnb"},
    {"r&b", "rnb"},
    {"electronic", "electronic"},
    {"dance", "dance"},
    {"house", "house"},
    {"techno", "techno"},
    {"ambient", "ambient"},
    {"lofi", "lofi"},
    {"jazz", "jazz"},
    {"classical", "classical"},
    {"country", "country"},
    {"metal", "metal"},
    {"punk", "punk"},
    {"folk", "folk"},
    {"blues", "blues"},
    {"soul", "soul"},
    {"reggae", "reggae"},
    {"latin", "latin"},
    {"kpop", "kpop"},
    {"jpop", "jpop"},
    {"soundtrack", "soundtrack"},
    {"indie", "indie"},
    {"alternative", "alternative"},
}};

// WholeWord keeps a short name from hitting longer ones: "pop" must not claim "kpop". Substring is
// for keywords that should also count inside a word, as "synth" does in "synthwave".
enum class Match { Substring, WholeWord };

// One matching keyword is enough to give all the slugs, so "jazz house" alone yields both jazz and
// house. The match mode covers the whole rule, which is why a genre such as rock has one rule for
// its bare name and another for its compounds.
struct TopGenreRule {
    std::vector<std::string_view> keywords;
    std::vector<std::string_view> slugs;
    Match match;
};

// Tried in order, all of them: a name collects the slugs of every rule with a
// matching keyword. Substring keywords deliberately match inside longer words
// ("ost" in "post", "ska" in "skate").
const std::vector<TopGenreRule>& topGenreRules() {
    using enum Match;
    // Built on the first call and kept for the life of the process. The order of the rules does
    // not change the result, since the slugs are merged into a set; "city pop" stands in two rules
    // and so collects both pop and jpop.
    static const std::vector<TopGenreRule> rules = {
        {{"lofi", "lo fi", "chillhop", "study", "chillwave"}, {"lofi"}, Substring},
        {{"hiphop", "hip hop", "rap", "trap", "drill", "grime", "boom bap", "crunk"}, {"hiphop"}, Substring},
        {{"pop"}, {"pop"}, WholeWord},
        {{"hyperpop", "art pop", "synth pop", "synthpop", "dance pop", "electropop", "europop", "britpop",
          "k pop", "j pop", "citypop", "city pop"},
         {"pop"},
         Substring},
        {{"rock"}, {"rock"}, WholeWord},
        {{"grunge", "punk rock", "hard rock", "soft rock", "alt rock", "indie rock", "garage rock",
          "psychedelic rock", "progressive rock", "post rock"},
         {"rock"},
         Substring},
        {{"rnb", "r&b", "rhythm and blues"}, {"rnb"}, Substring},
        {{"soul", "neo soul", "motown"}, {"soul"}, Substring},
        {{"funk"}, {"soul"}, WholeWord},
        {{"electronic", "electro", "edm", "idm", "synthwave", "synth", "electronica", "ebm", "industrial"},
         {"electronic"},
         Substring},
        {{"dance", "disco", "eurodance", "eurobeat", "dancehall"}, {"dance"}, Substring},
        {{"house"}, {"house"}, WholeWord},
        {{"deep house", "tech house", "progressive house", "future house", "tropical house", "bass house",
          "electro house", "acid house", "chicago house", "uk garage"},
         {"house"},
         Substring},
        {{"techno"}, {"techno"}, WholeWord},
        {{"hard techno", "minimal techno", "detroit techno", "acid techno", "dub techno"},
         {"techno"},
         Substring},
        {{"ambient"}, {"ambient"}, WholeWord},
        {{"dark ambient", "drone", "new age", "space ambient", "nature sounds"}, {"ambient"}, Substring},
        {{"jazz"}, {"jazz"}, WholeWord},
        {{"smooth jazz", "acid jazz", "nu jazz", "bebop", "swing", "big band", "fusion"},
         {"jazz"},
         Substring},
        {{"classical", "orchestra", "symphony", "baroque", "romantic", "opera", "chamber", "piano"},
         {"classical"},
         Substring},
        {{"country", "bluegrass", "americana", "honky tonk", "outlaw country"}, {"country"}, Substring},
        {{"metal"}, {"metal"}, WholeWord},
        {{"death metal", "black metal", "thrash metal", "heavy metal", "doom metal", "power metal",
          "metalcore", "deathcore", "nu metal", "progressive metal"},
         {"metal"},
         Substring},
        {{"punk"}, {"punk"}, WholeWord},
        {{"post punk", "pop punk", "hardcore punk", "emo", "skate punk"}, {"punk"}, Substring},
        {{"folk"}, {"folk"}, WholeWord},
        {{"indie folk", "freak folk", "folk rock", "traditional", "acoustic"}, {"folk"}, Substring},
        {{"blues"}, {"blues"}, WholeWord},
        {{"delta blues", "chicago blues", "electric blues"}, {"blues"}, Substring},
        {{"reggae", "dub", "ska", "roots", "dancehall", "ragga"}, {"reggae"}, Substring},
        {{"latin", "reggaeton", "salsa", "bachata", "cumbia", "merengue", "bossa nova", "samba", "tango",
          "mariachi", "banda", "corrido", "urbano"},
         {"latin"},
         Substring},
        {{"kpop", "k pop", "korean"}, {"kpop"}, Substring},
        {{"jpop", "j pop", "japanese", "anime", "vocaloid", "city pop"}, {"jpop"}, Substring},
        {{"soundtrack", "score", "ost", "film", "movie", "game", "video game", "cinematic"},
         {"soundtrack"},
         Substring},
        {{"indie"}, {"indie"}, WholeWord},
        {{"indie rock", "indie pop", "indie folk", "indietronica"}, {"indie"}, Substring},
        {{"alternative", "alt"}, {"alternative"}, Substring},
        {{"jazz house", "jazz funk"}, {"jazz", "house"}, Substring},
        {{"latin house"}, {"latin", "house"}, Substring},
        {{"electro swing"}, {"electronic", "jazz"}, Substring},
        {{"folktronica"}, {"folk", "electronic"}, Substring},
        {{"lofi hiphop", "lo fi hiphop", "lofi hip hop", "lo fi hip hop", "chillhop"},
         {"lofi", "hiphop"},
         Substring},
        {{"lofi house", "lo fi house"}, {"lofi", "house"}, Substring},
        {{"lofi jazz", "lo fi jazz"}, {"lofi", "jazz"}, Substring},
        {{"lofi beats", "lo fi beats"}, {"lofi"}, Substring},
    };
    return rules;
}

// The two genre-name patterns, compiled once and shared read-only.
struct GenrePatterns {
    // Quiet stops RE2 from logging errors about a pattern.
    RE2 whiteSpaceRun{R"(\s+)", RE2::Quiet};
    // The hyphen comes first in the class so that it stands for itself and not for a range. The
    // two dashes after it take several bytes each in UTF-8, which RE2 reads as single characters.
    RE2 separator{"[-\u2013\u2014_]", RE2::Quiet};
};

// The local static is initialised once even when several threads make the first call together, and
// a const RE2 can be used by them all at the same time.
const GenrePatterns& genrePatterns() {
    static const GenrePatterns patterns;
    return patterns;
}

}  // namespace

// Works in a fixed order: trim and lower-case, unify separators, replace aliases, cut suffixes.
// "Lo-Fi Beats" becomes "lo fi beats", then "lofi beats", then "lofi".
std::string canonicalizeGenre(std::string_view name) {
    const auto& patterns = genrePatterns();
    std::string s = text::toLower(text::trimSpace(name));
    // Separators go before the runs of white space are collapsed: "lo - fi" first turns into "lo",
    // three spaces and "fi", and only the collapse makes it the "lo fi" that the alias table
    // knows.
    RE2::GlobalReplace(&s, patterns.separator, " ");
    RE2::GlobalReplace(&s, patterns.whiteSpaceRun, " ");
    // A leading or trailing separator has become a space by now, as in "-pop", so the earlier trim
    // is not enough.
    s = text::trimSpace(s);
    for (const auto& [key, value] : kCanonicalAliases) {
        // A name that equals an alias is finished here and skips the suffixes. Otherwise each
        // replacement works on the result of the one before: "lo fi hip hop" becomes "lofi hip
        // hop" and then "lofi hiphop".
        if (s == key) return std::string(value);
        s = text::replaceAll(s, key, value);
    }
    for (std::string_view suffix : kGenreSuffixes) {
        // The leading space in each suffix keeps a name that is just "music" whole. The order of
        // the table shows in names with two suffixes: "jazz music beats" loses both, while "jazz
        // beats music" ends as "jazz beats".
        if (s.ends_with(suffix)) s.resize(s.size() - suffix.size());
    }
    return text::trimSpace(s);
}

// Finds the word as the whole text, at its start, at its end or in the middle, by adding the
// boundary space to the word itself. "pop" is found in "synth pop" but not in "synthpop"; a word
// of several parts, such as "deep house", works the same way.
bool matchWholeWord(std::string_view text, std::string_view word) {
    // Only single spaces are word boundaries; punctuation is part of a word.
    const std::string w(word);
    return text == word || text.starts_with(w + " ") || text.ends_with(" " + w) ||
           text.find(" " + w + " ") != std::string_view::npos;
}

// Comparison is case-sensitive and spacing counts, so the name should come from canonicalizeGenre:
// "rock" gives {rock}, "Rock" gives nothing. A name that no alias or rule knows gives an empty
// set.
std::set<std::string> matchGenreToTopSlugs(std::string_view name) {
    for (const auto& [key, slug] : kTopGenreAliases) {
        if (name == key) return {std::string(slug)};
    }
    std::set<std::string> slugs;
    for (const auto& rule : topGenreRules()) {
        for (std::string_view keyword : rule.keywords) {
            bool hit = rule.match == Match::WholeWord ? matchWholeWord(name, keyword)
                                                      : name.find(keyword) != std::string_view::npos;
            // The set drops repeats when several keywords or rules hit. "indie rock" reaches both
            // rock rules and both indie rules and still yields just {indie, rock}.
            if (hit) slugs.insert(rule.slugs.begin(), rule.slugs.end());
        }
    }
    return slugs;
}

void mapGenreToTop(Executor& executor, const std::string& genreId, const std::string& name) {
    (void)mapGenreToTopReporting(executor, genreId, name);
}

// Goes through the slugs in the set's alphabetical order and keeps going after a failed insert, so
// one bad link does not cost the genre its others. Nothing is rolled back here; that is left to a
// caller that passes its own transaction.
Status mapGenreToTopReporting(Executor& executor, const std::string& genreId, const std::string& name) {
    Status outcome;
    for (const std::string& slug : matchGenreToTopSlugs(name)) {
        auto top = executor.queryRow("SELECT id FROM top_genres WHERE slug = ?", {slug});
        // A slug with no row in top_genres, for example before seeding, is passed over and leaves
        // the outcome unchanged.
        if (!top || !top->has_value()) continue;
        // OR IGNORE leaves a link that would violate a uniqueness constraint as it is and reports
        // success, so mapping a genre again does no harm.
        auto inserted = executor.exec(
            "INSERT OR IGNORE INTO genre_top_map (genre_id, top_genre_id, confidence, source) VALUES (?, ?, "
            "?, ?)",
            {genreId, (*top)->text(0), 1.0, std::string("auto")});
        if (!inserted) {
            log::printf("Failed to map genre {} to top genre {}: {}", genreId, slug,
                        inserted.error().message);
            // The outcome is replaced only while it is still a success, which keeps the first
            // error when later links fail too.
            if (outcome) outcome = inserted.error();
        }
    }
    return outcome;
}

// A new UUID is generated for every entry on every run, but it is dropped when the row already
// exists. The first error ends the loop; rows inserted before it are not undone here.
Status seedTopGenres(Executor& executor) {
    for (const auto& genre : kTopGenres) {
        auto r = executor.exec("INSERT OR IGNORE INTO top_genres (id, name, slug) VALUES (?, ?, ?)",
                               {uuidgen::generateUUID(), std::string(genre.name), std::string(genre.slug)});
        if (!r) return r.error();
    }
    return {};
}

// A genre whose name matches nothing gets no link, so it is listed and tried again on each call. A
// link that fails does not stop the genres after it.
Status mapAllUnmappedGenres(Database& database) {
    // Materialised first: the mapping needs the single connection again.
    auto rows =
        database.query("SELECT id, name FROM genres WHERE id NOT IN (SELECT genre_id FROM genre_top_map)");
    if (!rows) return rows.error();
    for (const auto& row : rows->rows) {
        if (row.isNull(0) || row.isNull(1)) continue;
        mapGenreToTop(database, row.text(0), row.text(1));
    }
    return {};
}

}  // namespace auralcrate::db
