/*
 * Reads a job's orientation, duplex, colour and paper from its CUPS option text. fromCupsOptions
 * parses the text once into a ParsedOptions, which frees the parsed array when it goes. It then
 * asks that object for each setting through keyword tables that map option values to JobOptions
 * codes. Each lookup names the queue's option before the standard attribute, and a setting that no
 * option answers keeps the default JobOptions starts with.
 */
#include "JobOptions.h"

#include <cups/cups.h>

#include <QStringList>

#include <initializer_list>
#include <optional>

namespace {

struct Keyword
{
    const char *value;
    int code;
};

using KeywordTable = std::initializer_list<Keyword>;

// orientation-requested values
constexpr auto kOrientationPortrait = "3";
constexpr auto kOrientationLandscape = "4";
constexpr auto kOrientationReverseLandscape = "5";
constexpr auto kOrientationReversePortrait = "6";

class ParsedOptions
{
public:
    // The parse starts from an empty array (count 0), so m_count and m_options hold only what the
    // text gave.
    explicit ParsedOptions(const QByteArray &text)
    {
        m_count = cupsParseOptions(text.constData(), 0, &m_options);
    }
    ~ParsedOptions() { cupsFreeOptions(m_count, m_options); }
    // Copying is refused: two copies would free the same array twice.
    ParsedOptions(const ParsedOptions &) = delete;
    ParsedOptions &operator=(const ParsedOptions &) = delete;

    // The option's value, null when the option is absent.
    QString value(const char *name) const
    {
        const char *found = cupsGetOption(name, m_count, m_options);
        return found ? QString::fromUtf8(found) : QString();
    }

    // The code of the first of the options whose value the table knows.
    std::optional<int>
    code(std::initializer_list<std::pair<const char *, KeywordTable>> lookups) const
    {
        // Lookups are tried in order, and an option whose value no entry matches does not end the
        // search: Duplex=Foo with sides=two-sided-long-edge gives kLongEdge.
        for (const auto &[name, table] : lookups) {
            const QString given = value(name);
            if (given.isNull())
                continue;
            for (const Keyword &keyword : table) {
                // Case is ignored, so "duplextumble" matches DuplexTumble.
                if (given.compare(QLatin1String(keyword.value), Qt::CaseInsensitive) == 0)
                    return keyword.code;
            }
        }
        return std::nullopt;
    }

private:
    int m_count = 0;
    cups_option_t *m_options = nullptr;
};

// The reverse orientations fold into their plain ones: 5 reads as landscape and 6 as portrait.
const KeywordTable kOrientationRequested{
    {kOrientationPortrait, JobOptions::kPortrait},
    {kOrientationLandscape, JobOptions::kLandscape},
    {kOrientationReverseLandscape, JobOptions::kLandscape},
    {kOrientationReversePortrait, JobOptions::kPortrait},
};
// "landscape" alone reads as true, "nolandscape" as false.
const KeywordTable kLandscapeFlag{
    {"true", JobOptions::kLandscape}, {"yes", JobOptions::kLandscape},
    {"on", JobOptions::kLandscape},   {"false", JobOptions::kPortrait},
    {"no", JobOptions::kPortrait},    {"off", JobOptions::kPortrait},
};
const KeywordTable kDuplexChoice{
    {"None", JobOptions::kOneSided},
    {"DuplexNoTumble", JobOptions::kLongEdge},
    {"DuplexTumble", JobOptions::kShortEdge},
};
const KeywordTable kSides{
    {"one-sided", JobOptions::kOneSided},
    {"two-sided-long-edge", JobOptions::kLongEdge},
    {"two-sided-short-edge", JobOptions::kShortEdge},
};
const KeywordTable kColorModel{
    {"Gray", JobOptions::kMonochrome},  {"Grayscale", JobOptions::kMonochrome},
    {"Mono", JobOptions::kMonochrome},  {"Monochrome", JobOptions::kMonochrome},
    {"Black", JobOptions::kMonochrome}, {"RGB", JobOptions::kColour},
    {"CMYK", JobOptions::kColour},      {"Color", JobOptions::kColour},
};
const KeywordTable kPrintColorMode{
    {"monochrome", JobOptions::kMonochrome},
    {"auto-monochrome", JobOptions::kMonochrome},
    {"process-monochrome", JobOptions::kMonochrome},
    {"bi-level", JobOptions::kMonochrome},
    {"color", JobOptions::kColour},
};

// A media value may list a size together with a source or type ("A4,tray1").
std::optional<PaperSize> findPaper(const ParsedOptions &options)
{
    // PageSize is searched before media; an absent option gives a null value, which splits into no
    // parts.
    for (const char *name : {"PageSize", "media"}) {
        const QStringList parts = options.value(name).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            // The first known part wins, so "tray1,A4" gives A4 and "A4,Letter" gives A4.
            if (const auto paper = PaperSizeTable::find(part.trimmed()))
                return paper;
        }
    }
    return std::nullopt;
}

} // namespace

JobOptions JobOptions::fromCupsOptions(const QByteArray &optionText)
{
    const ParsedOptions options(optionText);
    // value_or keeps each field's default where no lookup gives a code.
    JobOptions result;
    result.orientation =
        options
            .code({{"orientation-requested", kOrientationRequested}, {"landscape", kLandscapeFlag}})
            .value_or(result.orientation);
    result.duplex =
        options.code({{"Duplex", kDuplexChoice}, {"sides", kSides}}).value_or(result.duplex);
    result.color =
        options.code({{"ColorModel", kColorModel}, {"print-color-mode", kPrintColorMode}})
            .value_or(result.color);
    result.paper = findPaper(options).value_or(result.paper);
    return result;
}
