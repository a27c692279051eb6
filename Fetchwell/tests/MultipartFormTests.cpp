/*
 * Checks the exact bytes that multipart forms serialise to, and the errors that stop them. Tests
 * build sections from in-memory bytes or from files in a temporary directory, call asData() on a
 * section or on the whole form, and compare the text with a string assembled by hand. The boundary
 * differs between processes, so expectations fetch it from boundaryText() at run time. Bad names
 * and unreadable files surface when asData() runs, not when a section is built, so the tests
 * construct first and expect the throw afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Fetchwell/HTTPErrors.hpp"
#include "Fetchwell/MultipartForm.hpp"
#include "FetchwellTestTypes.hpp"
#include "TestSupport.hpp"

using namespace fetchwell;
using namespace fetchwelltest;

namespace {

// A file value: its bytes are the file's contents.
struct TestFile {
    std::filesystem::path path;
    // Reads the file at each call, not at construction. A path that doesn't exist can therefore be
    // wrapped in a section, and it fails when the bytes are asked for.
    bedrock::Data asData() const { return bedrock::readDataFromFile(path); }
    std::filesystem::path fileURL() const { return path; }
};
// Breaks the build, rather than a test at run time, if TestFile stops meeting the concept.
static_assert(bedrock::FileRepresentable<TestFile>);

// Expected texts take their line endings from here, so a bare \n written by the form would fail
// the comparisons.
const std::string kCRLF = "\r\n";

// Serialises the form anew at each call, and lets whatever asData() throws pass through.
std::string formText(const MultipartForm& form) {
    return text(form.asData());
}

TEST(MultipartFormTests, BoundaryIsMadeOncePerProcess) {
    const std::string prefix = "fetchwell.Boundary.";
    std::string boundary = boundaryText();
    // Must be an ASSERT: the substr(prefix.size()) below throws std::out_of_range if the boundary
    // is shorter than the prefix.
    ASSERT_EQ(boundary.substr(0, prefix.size()), prefix);
    // 36 is the length of a UUID in text form, 32 hex digits and 4 hyphens. With the 19 characters
    // of the prefix the boundary has 55.
    EXPECT_EQ(boundary.size(), prefix.size() + 36);
    EXPECT_EQ(boundary.substr(prefix.size()), boundaryUUID());
    // A second call has to give the same text, because the layout tests call boundaryText()
    // themselves to build what they expect from a form.
    EXPECT_EQ(boundaryText(), boundary);
    EXPECT_EQ(MultipartForm().boundaryGeneratory().boundary, boundary);
    EXPECT_EQ(MultipartForm().boundaryGeneratory().returnChars, kCRLF);
}

// Run by BoundaryDiffersInANewProcess in a child process of its own.
TEST(MultipartFormTests, DISABLED_PrintBoundary) {
    // The parent test searches for "boundary=" and reads up to the newline, so both must stay as
    // they are. The DISABLED_ prefix keeps this test out of an ordinary run.
    std::printf("boundary=%s\n", boundaryText().c_str());
}

// One process keeps a single boundary, so a second one to compare with has to come from running
// this test binary again as a child.
TEST(MultipartFormTests, BoundaryDiffersInANewProcess) {
    const auto [status, output] = vitrine::testing::runOwnTestInChild("MultipartFormTests.DISABLED_PrintBoundary");
    ASSERT_EQ(status, 0) << output;
    // The child also prints the test runner's own lines, so the marker can be anywhere in the
    // output.
    auto start = output.find("boundary=");
    ASSERT_NE(start, std::string::npos) << output;
    // Skips the 9 characters of "boundary=" and stops before the newline. With the marker at 100
    // and the newline at 164, the count is 164 - 100 - 9 = 55, a full boundary.
    std::string childBoundary = output.substr(start + 9, output.find('\n', start) - start - 9);
    EXPECT_EQ(childBoundary.substr(0, 19), "fetchwell.Boundary.");
    EXPECT_EQ(childBoundary.size(), boundaryText().size());
    EXPECT_NE(childBoundary, boundaryText());
}

TEST(MultipartFormTests, PlainValueThenFileHaveTheExactLayout) {
    vitrine::testing::TemporaryDirectory folder;
    vitrine::testing::writeFile(folder / "photo.png", "PNGDATA");
    MultipartForm form{
        MultipartFormSection("a", bytes("x")),
        MultipartFormSection::fromFile("f", TestFile{folder / "photo.png"}),
    };
    const std::string B = boundaryText();
    // Each part is opened by "--" and the boundary, then come its headers, an empty line and the
    // contents. The break after "x" belongs to the delimiter that follows, not to the value. The
    // last delimiter has a further "--" after the boundary.
    std::string expected = "--" + B + kCRLF +                                                              //
                           "Content-Disposition: form-data; name=\"a\"" + kCRLF +                          //
                           kCRLF +                                                                         //
                           "x" + kCRLF + "--" + B + kCRLF +                                                //
                           "Content-Disposition: form-data; name=\"f\"; filename=\"photo.png\"" + kCRLF +  //
                           "Content-Type: image/png" + kCRLF +                                             //
                           kCRLF +                                                                         //
                           "PNGDATA" + kCRLF + "--" + B + "--" + kCRLF;
    EXPECT_EQ(formText(form), expected);
}

TEST(MultipartFormTests, EmptyFormAndSinglePlainPart) {
    const std::string B = boundaryText();
    // Without parts just the closing delimiter is left, and it keeps its leading line break. A
    // form with parts starts directly with "--" instead.
    EXPECT_EQ(formText(MultipartForm()), kCRLF + "--" + B + "--" + kCRLF);
    // An empty vector must give the same bytes as the default constructor.
    EXPECT_EQ(formText(MultipartForm(std::vector<MultipartFormSection>{})), kCRLF + "--" + B + "--" + kCRLF);

    MultipartForm one{MultipartFormSection("note", bytes("hello"))};
    EXPECT_EQ(formText(one), "--" + B + kCRLF + "Content-Disposition: form-data; name=\"note\"" + kCRLF + kCRLF +
                                 "hello" + kCRLF + "--" + B + "--" + kCRLF);
}

TEST(MultipartFormTests, PartDataIsNeverFollowedByALineBreakOfItsOwn) {
    struct Case {
        std::string content;
    };
    // The awkward contents are the empty one and those that end in a line break, where an added or
    // trimmed break would be easy to miss.
    const Case cases[] = {{""}, {"x"}, {"ends with a break\r\n"}, {"\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        MultipartFormSection section("p", bytes(c.content));
        std::string part = text(section.asData());
        std::string head = "Content-Disposition: form-data; name=\"p\"" + kCRLF + kCRLF;
        // For the content "\r\n" the part ends in three breaks: the end of the header line, the
        // empty line and the content itself.
        EXPECT_EQ(part, head + c.content);

        // The same section is used twice, so this also shows that parts with equal names are both
        // written.
        MultipartForm form{section, section};
        const std::string B = boundaryText();
        // The form puts one break of its own after each part, even when the contents already end
        // in one. "ends with a break\r\n" is thus followed by a second \r\n before the boundary,
        // and a reader can take off exactly one to get the contents back.
        EXPECT_EQ(formText(form),
                  "--" + B + kCRLF + part + kCRLF + "--" + B + kCRLF + part + kCRLF + "--" + B + "--" + kCRLF);
    }
}

TEST(MultipartFormTests, HeadersOfPlainTypedAndFileParts) {
    vitrine::testing::TemporaryDirectory folder;
    vitrine::testing::writeFile(folder / "notes", "n");
    using Map = std::map<std::string, std::string>;
    // Comparing whole maps also proves absence: a plain part without a media type has no
    // Content-Type entry.
    EXPECT_EQ(MultipartFormSection("a", bytes("1")).headers(), (Map{{"Content-Disposition", "form-data; name=\"a\""}}));
    MultipartFormSection typed("b", bytes("{}"), HTTPMediaType::json());
    EXPECT_EQ(typed.headers(),
              (Map{{"Content-Disposition", "form-data; name=\"b\""}, {"Content-Type", "application/json"}}));
    EXPECT_EQ(typed.contentType(), "application/json");
    // A part built from bytes has no file behind it, even when it has a type.
    EXPECT_FALSE(typed.fileURL());

    // A file part always says its type, at least application/octet-stream.
    auto file = MultipartFormSection::fromFile("c", TestFile{folder / "notes"});
    // The filename is the last component of the path, without the temporary folder. "notes" has no
    // extension to derive a type from, hence the fallback.
    EXPECT_EQ(file.headers(), (Map{{"Content-Disposition", "form-data; name=\"c\"; filename=\"notes\""},
                                   {"Content-Type", "application/octet-stream"}}));
    EXPECT_EQ(file.fileURL(), folder / "notes");
    // The map says nothing about the order on the wire. This text fixes it: Content-Disposition
    // first, then Content-Type, then the empty line.
    EXPECT_EQ(text(file.asData()), "Content-Disposition: form-data; name=\"c\"; filename=\"notes\"" + kCRLF +
                                       "Content-Type: application/octet-stream" + kCRLF + kCRLF + "n");
}

TEST(MultipartFormTests, QuotesInNamesAreWrittenUnchanged) {
    vitrine::testing::TemporaryDirectory folder;
    // The file system has to accept quotes in file names for this to work.
    vitrine::testing::writeFile(folder / "say \"cheese\".txt", "c");
    MultipartFormSection plain("say \"hi\"", bytes("x"));
    // No escaping takes place: the name say "hi" sits between the outer quotes as it is, so the
    // header ends in two quotes.
    EXPECT_EQ(plain.headers().at("Content-Disposition"), "form-data; name=\"say \"hi\"\"");
    auto file = MultipartFormSection::fromFile("q\"", TestFile{folder / "say \"cheese\".txt"});
    EXPECT_EQ(file.headers().at("Content-Disposition"), "form-data; name=\"q\"\"; filename=\"say \"cheese\".txt\"");
    EXPECT_EQ(file.contentType(), "text/plain");
}

TEST(MultipartFormTests, NamesWithLineBreaksOrNulAreRefused) {
    vitrine::testing::TemporaryDirectory folder;
    struct Case {
        std::string name;
        std::string fileName;
        MultipartFormErrorCase expected;
        std::string message;
    };
    // The message shows a refused character as a backslash and a letter or 0, which keeps it on
    // one line. The NUL case gives its length, 3, because a string built from the bare literal
    // would end at the NUL and be the acceptable name "a".
    const Case cases[] = {
        {"a\rb", "ok.txt", MultipartFormErrorCase::invalidName,
         "Multipart form name contains a line break or NUL character: a\\rb"},
        {"a\nContent-Type: text/html", "ok.txt", MultipartFormErrorCase::invalidName,
         "Multipart form name contains a line break or NUL character: a\\nContent-Type: text/html"},
        {std::string("a\0b", 3), "ok.txt", MultipartFormErrorCase::invalidName,
         "Multipart form name contains a line break or NUL character: a\\0b"},
        {"fine", "evil\r\nX-Injected: 1.txt", MultipartFormErrorCase::invalidFileName,
         "Multipart form file name contains a line break or NUL character: evil\\r\\nX-Injected: 1.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The file exists and can be read, so the throw has to come from the name and not from the
        // contents.
        vitrine::testing::writeFile(folder / c.fileName, "data");
        // The first part is good, so one bad name is enough to fail the whole form.
        MultipartForm form{
            MultipartFormSection("first", bytes("1")),
            MultipartFormSection::fromFile(c.name, TestFile{folder / c.fileName}),
        };
        try {
            form.asData();
            ADD_FAILURE() << "no error";
        } catch (const MultipartFormError& error) {
            EXPECT_EQ(error.errorCase(), c.expected);
            EXPECT_EQ(error.message(), c.message);
            // The code is the enumerator's numeric value, so changing that value changes the code
            // that is reported.
            EXPECT_EQ(error.errorCode(), static_cast<std::int64_t>(c.expected));
        }
        // A name is checked in parts without a file too. The file name case is left out because a
        // plain part has no file name.
        if (c.expected == MultipartFormErrorCase::invalidName) {
            EXPECT_THROW(MultipartFormSection(c.name, bytes("x")).asData(), MultipartFormError) << "plain part";
        }
    }
}

TEST(MultipartFormTests, RefusedNamesAreLoggedWithTheirControlCharactersShown) {
    EXPECT_EQ(*MultipartFormError::invalidName("a\r\nb").additionalLogInfo(),
              (bedrock::Dictionary{{"invalidName", "a\\r\\nb"}}));
    // The length 2 keeps the NUL in the string; built from the literal alone it would be just "f".
    EXPECT_EQ(*MultipartFormError::invalidFileName(std::string("f\0", 2)).additionalLogInfo(),
              (bedrock::Dictionary{{"invalidFileName", "f\\0"}}));
}

TEST(MultipartFormTests, ContentErrorsPassUnchangedAndNothingPartialIsReturned) {
    vitrine::testing::TemporaryDirectory folder;
    MultipartForm form{
        MultipartFormSection("ok", bytes("1")),
        MultipartFormSection::fromFile("gone", TestFile{folder / "missing.png"}),
    };
    // The section alone gives the same error type as the form below, so the form neither wraps nor
    // replaces what reading the file throws.
    EXPECT_THROW(form.sections()[1].asData(), std::system_error);
    EXPECT_THROW(form.asData(), std::system_error);
    // The type comes from the name and doesn't need the file, which is missing here.
    EXPECT_EQ(form.sections()[1].contentType(), "image/png");
}

TEST(MultipartFormTests, MediaTypeOfAFileName) {
    struct Case {
        const char* path;
        const char* type;
    };
    // Upper and lower case count as equal, and the last extension decides, so a.tar.gz is gzip. A
    // dot in a directory name, a final dot and a single leading dot give no extension, so those
    // paths get the fallback type.
    const Case cases[] = {
        {"a.txt", "text/plain"},
        {"a.HTML", "text/html"},
        {"a.css", "text/css"},
        {"a.js", "text/javascript"},
        {"a.json", "application/json"},
        {"a.xml", "application/xml"},
        {"a.csv", "text/csv"},
        {"a.pdf", "application/pdf"},
        {"a.zip", "application/zip"},
        {"a.tar.gz", "application/gzip"},
        {"a.png", "image/png"},
        {"a.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"a.svg", "image/svg+xml"},
        {"a.heic", "image/heic"},
        {"a.mp4", "video/mp4"},
        {"a.Mov", "video/quicktime"},
        {"a.m4v", "video/x-m4v"},
        {"a.mp3", "audio/mpeg"},
        {"a.wav", "audio/wav"},
        {"a.m4a", "audio/mp4"},
        {"a.plist", "application/x-plist"},
        {"/dir.d/README", "application/octet-stream"},
        {"a.unknownext", "application/octet-stream"},
        {"a.", "application/octet-stream"},
        {".hidden", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mimeType(std::filesystem::path(c.path)), c.type);
    }
    // The overload for file values goes by the file's path. The clip doesn't exist, so nothing is
    // read.
    EXPECT_EQ(mimeType(TestFile{"/tmp/clip.MP4"}), "video/mp4");
}

TEST(MultipartFormTests, SectionsKeepTheirOrderAndTheFormIsItselfRepresentable) {
    std::vector<MultipartFormSection> sections{{"one", bytes("1")}, {"two", bytes("2")}, {"three", bytes("3")}};
    MultipartForm form(sections);
    ASSERT_EQ(form.sections().size(), 3u);
    EXPECT_EQ(form.sections()[0].name(), "one");
    EXPECT_EQ(form.sections()[2].name(), "three");
    std::string body = formText(form);
    // The offsets in the body have to rise in the order of the vector.
    EXPECT_LT(body.find("name=\"one\""), body.find("name=\"two\""));
    EXPECT_LT(body.find("name=\"two\""), body.find("name=\"three\""));
    static_assert(bedrock::DataRepresentable<MultipartForm>);
    static_assert(bedrock::DataRepresentable<MultipartFormSection>);
    // A part may carry any representable value, a form included.
    MultipartFormSection nested("inner", form, HTTPMediaType("multipart/mixed"));
    // The inner form's bytes appear whole and unchanged inside the outer part, with their own
    // delimiters.
    EXPECT_NE(text(nested.asData()).find(body), std::string::npos);
}

}  // namespace
