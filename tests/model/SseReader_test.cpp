// The event-stream reader on its own: line splitting, payload rules, the fast event path.
#include "model/SseReader.h"
#include "model/Utf8.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

// The same event as deltaEvent in the fixture but with no line end, so each test chooses its own
// terminator.
std::string event(const std::string& content)
{
    return "data: " + Json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump();
}

// Runs the fast reader over the pieces and returns the fragments it saw.
std::vector<std::string> readPieces(const std::vector<std::string>& pieces)
{
    std::vector<std::string> out;
    // Empty fragments are dropped here, so an event without content leaves no entry; returning
    // true keeps the reader going.
    SseReader reader(SseReader::ChatEventHandler([&](const ChatEvent& e) {
        if (!e.content.empty())
            out.emplace_back(e.content);
        return true;
    }));
    for (const auto& piece : pieces)
        reader.feed(piece);
    // finish() reads an unterminated last line, which is how a final fragment with no newline is
    // delivered.
    reader.finish();
    return out;
}

TEST(SseReader, SameFragmentsWhereverTheStreamIsCut)
{
    // Mixes CRLF and LF endings, a comment line, a data: prefix with no space, event and id lines,
    // a [DONE] that does not stop reading, and a last event with no newline.
    const std::string transcript = ": keep-alive\r\n\r\n" + event("你好") + "\r\n\r\n" + "data:" +
                                   event("🙂 ok").substr(5) + "\n\n" + "event: message\nid: 4\n" + "data: [DONE]\n\n" +
                                   event("后来") + "\n" + event("末尾");
    const std::vector<std::string> expected = {"你好", "🙂 ok", "后来", "末尾"};
    ASSERT_EQ(readPieces({transcript}), expected);
    // Every two-piece split and then a one-byte-at-a-time feed must give the same fragments, so
    // the reader has to buffer partial lines and partial multi-byte characters.
    for (std::size_t cut = 1; cut < transcript.size(); ++cut)
        ASSERT_EQ(readPieces({transcript.substr(0, cut), transcript.substr(cut)}), expected) << "cut at " << cut;
    std::vector<std::string> bytes;
    for (char c : transcript)
        bytes.emplace_back(1, c);
    EXPECT_EQ(readPieces(bytes), expected);
}

TEST(SseReader, PayloadRules)
{
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> expected;
    };
    // Each data line is parsed on its own, so JSON spread over two lines fails in both and is
    // dropped, while the following event is still read.
    const std::vector<Case> cases = {
        {"json split over two lines is dropped",
         "data: {\"choices\":[{\"delta\":\n" "data: {\"content\":\"x\"}}]}\n" + event("y") + "\n", {"y"}},
        {"lines not starting with data: are skipped", "event: data: x\n id: 1\n" + event("a") + "\n", {"a"}},
        {"leading white space before data: is trimmed", "   " + event("a") + "   \n", {"a"}},
        {"empty, role-only and non-string contents give nothing",
         "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n"
         "data: {\"choices\":[{\"delta\":{\"content\":7}}]}\n"
         "data: {\"choices\":[]}\n" + event("z") + "\n", {"z"}},
        {"only the first choice counts", "data: {\"choices\":[{\"delta\":{}},{\"delta\":{\"content\":\"no\"}}]}\n", {}},
        {"a repeated key keeps the last value",
         "data: {\"choices\":[{\"delta\":{\"content\":\"a\",\"content\":\"b\"}}]}\n", {"b"}},
        {"trailing garbage makes the payload unparsable", event("a") + " x\n" + event("b") + "\n", {"b"}},
        {"an unterminated [DONE] at the end is skipped", event("a") + "\ndata: [DONE]", {"a"}},
        {"an unterminated non-data line at the end is skipped", event("a") + "\n: bye", {"a"}},
        {"a broken byte becomes U+FFFD and the event survives",
         "data: {\"choices\":[{\"delta\":{\"content\":\"a\xFF" "b\xE4\xBD\"}}]}\n", {"a\xEF\xBF\xBD" "b\xEF\xBF\xBD"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readPieces({c.input}), c.expected) << c.name;
}

// The fast path must agree with reading the full JSON tree.
TEST(SseReader, FastPathAgreesWithTree)
{
    // Each payload goes through the fast path and the full tree, and the content and any error
    // must agree; the cases probe nested, wrongly typed, duplicated and object-keyed choices,
    // escapes, spacing and numbers.
    const std::vector<std::string> payloads = {
        R"({"choices":[{"delta":{"content":"a"}}]})",
        R"({"choices":[{"index":0,"delta":{"content":"a","role":"x"},"finish_reason":null}],"usage":{"choices":[1]}})",
        R"({"x":{"choices":[{"delta":{"content":"nested"}}]}})",
        R"({"choices":[[{"delta":{"content":"array"}}]]})",
        R"({"choices":[{"message":{"content":"not delta"}}]})",
        R"({"choices":[{"delta":{"content":{"text":"obj"}}}]})",
        R"({"choices":[{"delta":{"x":{"content":"deeper"}}}]})",
        R"({"choices":[{"delta":{"content":"a"}}],"choices":[]})",
        R"({"choices":{"0":{"delta":{"content":"map"}}}})",
        R"({"choices":{"1":{"delta":{"content":"map"}}},"x":{"0":{"delta":{"content":"no"}}}})",
        R"({"choices":{"0":{"delta":{"content":"a"}},"0":{"delta":{}}}})",
        R"({"choices":"text"})",
        R"({"choices":[{"delta":[{"content":"array delta"}]}]})",
        R"([{"choices":[{"delta":{"content":"root array"}}]}])",
        R"({"choices":[{"delta":{"content":"\u4f60\n\"q\""}}]})",
        R"({"error":null})",
        R"({"error":false,"choices":[{"delta":{"content":"e"}}]})",
        R"({"error":""})",
        R"({"error":0})",
        R"({"error":"quota"})",
        R"({"error":{"message":"m"}})",
        R"({"choices":[{"delta":{"content":"c"}}],"error":"late"})",
        R"({"choices":[{"delta":{"content":"\ud83d\ude00 \u00e9\/\b\f\r\t\\"}}]})",
        R"({"\u0063hoices":[{"delta":{"content":"escaped key"}}]})",
        R"(  {"choices" : [ { "delta" : { "content" : "spaced" } } ] , "n" : -0.5e+3 }  )",
        R"({"choices":[{"delta":{"content":"a","x":[1,2.5,true,false,null,{},[]]}}]})",
    };
    for (const auto& payload : payloads) {
        const Json tree = Json::parse(payload);
        std::string seen;
        std::optional<Json> error;
        SseReader reader(SseReader::ChatEventHandler([&](const ChatEvent& e) {
            // If the handler never runs, seen stays empty, so any payload the fast path skips must
            // have empty delta content in the tree.
            seen = std::string(e.content);
            if (e.error)
                error = *e.error;
            return true;
        }));
        reader.feed("data: " + payload + "\n");
        EXPECT_EQ(seen, deltaContent(tree)) << payload;
        // An error counts only when the root is an object whose error value is truthy; the null,
        // false, empty-string and zero cases must give none.
        const bool truthyError = tree.is_object() && tree.contains("error") && isTruthy(tree["error"]);
        EXPECT_EQ(error.has_value(), truthyError) << payload;
        if (error)
            EXPECT_EQ(*error, tree["error"]) << payload;
    }
}

// Whatever the tree parser refuses, the fast path refuses too, and the other way round.
TEST(SseReader, FastPathRefusesWhatIsNotJson)
{
    // Payloads that are valid JSON mixed with ones broken in a single way: trailing commas, bad
    // escapes, raw control characters, trailing text, unquoted or single-quoted keys, malformed
    // numbers and literals, an unclosed array, non-object roots, empty input and a bad UTF-8 pair.
    const std::vector<std::string> payloads = {
        R"({"choices":[{"delta":{"content":"ok"}}]})",
        R"({"choices":[{"delta":{"content":"ok"}}],})",
        R"({"choices":[{"delta":{"content":"ok"}},]})",
        R"({"choices":[{"delta":{"content":"ok}}]})",
        R"({"choices":[{"delta":{"content":"o\k"}}]})",
        R"({"choices":[{"delta":{"content":"\u12G4"}}]})",
        "{\"choices\":[{\"delta\":{\"content\":\"tab\\there\"}}]}",
        "{\"choices\":[{\"delta\":{\"content\":\"raw\ttab\"}}]}",
        R"({"choices":[{"delta":{"content":"ok"}}]} {})",
        R"({"choices" "x"})",
        R"({choices:[]})",
        R"({'a':1})",
        R"({"n":01})",
        R"({"n":1.})",
        R"({"n":.5})",
        R"({"n":-})",
        R"({"n":1e})",
        R"({"n":+1})",
        R"({"v":tru})",
        R"({"v":nul})",
        R"({"v":NaN})",
        R"([1,2)",
        R"("just a string")",
        R"(42)",
        R"()",
        "{\"a\":\"\xC3\x28\"}",
    };
    for (const auto& payload : payloads) {
        bool delivered = false;
        SseReader reader(SseReader::ChatEventHandler([&](const ChatEvent&) {
            delivered = true;
            return true;
        }));
        reader.feed("data: " + payload + "\n");
        // A payload counts as parsable if it parses as it is or after broken bytes are replaced,
        // matching the reader keeping events whose only fault is a broken byte.
        const bool treeParses = parseJson(payload).has_value() || parseJson(sanitizeUtf8(payload)).has_value();
        EXPECT_EQ(delivered, treeParses) << payload;
    }
}

TEST(SseReader, StopsWhenTheHandlerSaysSoAndMarksTheLastLine)
{
    std::vector<std::pair<std::string, bool>> seen;
    SseReader reader(SseReader::ChatEventHandler([&](const ChatEvent& e) {
        seen.emplace_back(std::string(e.content), e.atEnd);
        // Returning false for the fragment stop tells the reader to halt.
        return e.content != "stop";
    }));
    // feed and finish return true while the handler keeps accepting; atEnd is set only for the
    // event that finish reads from the unterminated last line.
    EXPECT_TRUE(reader.feed(event("a") + "\n" + event("b")));
    EXPECT_TRUE(reader.finish());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"a", false}, {"b", true}}));

    seen.clear();
    SseReader stopping(SseReader::ChatEventHandler([&](const ChatEvent& e) {
        seen.emplace_back(std::string(e.content), e.atEnd);
        return e.content != "stop";
    }));
    // Once the handler has returned false, later events in the same piece, later feeds and finish
    // deliver nothing, and each call returns false.
    EXPECT_FALSE(stopping.feed(event("stop") + "\n" + event("after") + "\n"));
    EXPECT_FALSE(stopping.feed(event("later") + "\n"));
    EXPECT_FALSE(stopping.finish());
    EXPECT_EQ(seen.size(), 1u);
}

TEST(SseReader, TreeHandlerSeesWholePayloads)
{
    std::vector<Json> seen;
    // The tree handler gets each parsed payload; [DONE] and a non-JSON line are skipped, and data:
    // with no space after it still counts.
    SseReader reader(SseReader::PayloadHandler([&](const Json& payload) {
        seen.push_back(payload);
        return true;
    }));
    reader.feed("data: {\"a\":1}\r\ndata: [DONE]\ndata: nope\ndata:[1,2]");
    reader.finish();
    EXPECT_EQ(seen, (std::vector<Json>{Json{{"a", 1}}, Json::array({1, 2})}));
}

TEST(Utf8, TrimCountAndRepair)
{
    // Trimming removes white space at both ends, multi-byte characters included, and keeps the
    // inner space.
    EXPECT_EQ(trimJsWhitespace("\xE3\x80\x80\t a b \xC2\xA0\xEF\xBB\xBF\r\n"), "a b");
    EXPECT_EQ(trimJsWhitespace("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a"); // zero-width space is not white space
    EXPECT_EQ(countCodePoints("a你🙂"), 3u);
    // Broken bytes still count: the stray byte and the truncated sequence each count as one,
    // giving three with a.
    EXPECT_EQ(countCodePoints("a\xFF\xE4\xBD"), 3u);
    // One U+FFFD per maximal ill-formed subpart: a truncated 3-byte sequence is one, a stray byte one.
    EXPECT_EQ(sanitizeUtf8("\xE4\xBD" "a\x80\xED\xA0\x80"), "\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // The bad pair sits after a long ASCII run, so a fault at the tail of a long input must still
    // be found.
    EXPECT_TRUE(isValidUtf8("plain ascii text longer than eight bytes 你好"));
    EXPECT_FALSE(isValidUtf8("plain ascii text longer than eight bytes \xC0\xAF"));
}

} // namespace
} // namespace orvalis
