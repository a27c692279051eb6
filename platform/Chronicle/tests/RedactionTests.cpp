#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "../src/RedactionScan.hpp"
#include "BedrockValue/Base64.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "Chronicle/LogEntry.hpp"
#include "Chronicle/Logger.hpp"
#include "Chronicle/Redaction.hpp"
#include "LogTestSupport.hpp"
#include "RedactionHostileShapes.hpp"
#include "redaction_shapes.hpp"

namespace chronicle {
namespace {

using bedrock::Dictionary;
using bedrock::Value;

// 12 characters: three show, then the length.
constexpr const char* kSecret = "Zq7Wx9Lm2Np4";

bedrock::Data bytes(const std::string& text) {
    return bedrock::Data(text.begin(), text.end());
}

TEST(Redaction, EachShapeOfSecretShowsOnlyAPrefixAndItsLength) {
    struct Case {
        const char* text;
        const char* expected;
    } const cases[] = {
        {R"({"token": "Zq7Wx9Lm2Np4"})", R"({"token": "Zq7…<redacted, 12 chars>"})"},
        {R"({"Authorization":"Bearer Zq7Wx9Lm2Np4"})", R"({"Authorization":"Bear…<redacted, 19 chars>"})"},
        {R"({"wifi":{"psk":"Zq7Wx9Lm2Np4","ssid":"Shop"}})",
         R"({"wifi":{"psk":"Zq7…<redacted, 12 chars>","ssid":"Shop"}})"},
        {R"({"passphrase" : "Zq7Wx9Lm2Np4"})", R"({"passphrase" : "Zq7…<redacted, 12 chars>"})"},
        {R"({"staffPin":48213597,"n":1})", R"({"staffPin":"48…<redacted, 8 chars>","n":1})"},
        // query strings and form bodies
        {"GET https://h.example/p?user=ann&access_token=Zq7Wx9Lm2Np4&page=2",
         "GET https://h.example/p?user=ann&access_token=Zq7…<redacted, 12 chars>&page=2"},
        {"REQUEST GET 'https://h.example/p?pin=4821' RESPONSE status: 200",
         "REQUEST GET 'https://h.example/p?pin=4…<redacted, 4 chars>' RESPONSE status: 200"},
        {"psk=Zq7Wx9Lm2Np4&ssid=Shop", "psk=Zq7…<redacted, 12 chars>&ssid=Shop"},
        // JSON inside a JSON string, one and two levels deep
        {R"({"body":"{\"passphrase\":\"Zq7Wx9Lm2Np4\",\"n\":1}"})",
         R"({"body":"{\"passphrase\":\"Zq7…<redacted, 12 chars>\",\"n\":1}"})"},
        {R"({"response":"JSON:\n{\n  \"token\" : \"Zq7Wx9Lm2Np4\"\n}"})",
         R"({"response":"JSON:\n{\n  \"token\" : \"Zq7…<redacted, 12 chars>\"\n}"})"},
        {R"({"a":"{\"b\":\"{\\\"pin\\\":\\\"Zq7Wx9Lm2Np4\\\"}\"}"})",
         R"({"a":"{\"b\":\"{\\\"pin\\\":\\\"Zq7…<redacted, 12 chars>\\\"}\"}"})"},
        // header lines: plain, in a curl command, escaped inside JSON
        {"X-Quillon-HMAC-Digest: Zq7Wx9Lm2Np4=\nAccept: */*",
         "X-Quillon-HMAC-Digest: Zq7…<redacted, 13 chars>\nAccept: */*"},
        {R"(curl -X GET 'https://h.example/x'  -H "X-Signature: Zq7Wx9Lm2Np4" -v)",
         R"(curl -X GET 'https://h.example/x'  -H "X-Signature: Zq7…<redacted, 12 chars>" -v)"},
        {"\tAuthorization: Bearer Zq7Wx9Lm2Np4\n\tServer: x\n",
         "\tAuthorization: Bear…<redacted, 19 chars>\n\tServer: x\n"},
        {R"({"request":"curl -H \"X-Quillon-HMAC-Digest: Zq7Wx9Lm2Np4\" -v"})",
         R"({"request":"curl -H \"X-Quillon-HMAC-Digest: Zq7…<redacted, 12 chars>\" -v"})"},
        // no value assigned, or nothing secret: unchanged
        {"Press any key to continue", "Press any key to continue"},
        {"The token expired: signing in again", "The token expired: signing in again"},
        {R"({"pinned":"yes","shipping":"2 days","name":"token","value":"key"})",
         R"({"pinned":"yes","shipping":"2 days","name":"token","value":"key"})"},
        {R"({"token":null,"pin":true,"names":["a","b"]})", R"({"token":null,"pin":true,"names":["a","b"]})"},
        // a "key" value like any other; key-like words that name no secret keep theirs
        {"GET /v?key=Zq7Wx9Lm2Np4&keyboard=de&monkey=3&turkey=yes&tokenizer=fast",
         "GET /v?key=Zq7…<redacted, 12 chars>&keyboard=de&monkey=3&turkey=yes&tokenizer=fast"},
        {R"({"api_key":"Zq7Wx9Lm2Np4","sortKey":"date","defaultsKey":"kCountryFilter"})",
         R"({"api_key":"Zq7…<redacted, 12 chars>","sortKey":"date","defaultsKey":"kCountryFilter"})"},
        {"accessToken=Zq7Wx9Lm2Np4&x-auth-token=Zq7Wx9Lm2Np4&clientsecret=Zq7Wx9Lm2Np4",
         "accessToken=Zq7…<redacted, 12 chars>&x-auth-token=Zq7…<redacted, 12 chars>&clientsecret=Zq7…<redacted, 12 "
         "chars>"},
        {"X-Api-Key: Zq7Wx9Lm2Np4", "X-Api-Key: Zq7…<redacted, 12 chars>"},
        // a URL's password, whatever else is around it
        {"Beginning download https://ann:Zq7Wx9Lm2Np4@h.example/v.mp4?page=2",
         "Beginning download https://ann:***@h.example/v.mp4?page=2"},
        {R"({"sourceURL":"http:\/\/ann:Zq7Wx9Lm2Np4@h.example\/v"})",
         R"({"sourceURL":"http:\/\/ann:***@h.example\/v"})"},
        {"ftp://ann@h.example/x and mailto:ann@h.example", "ftp://ann@h.example/x and mailto:ann@h.example"},
        // arrays and objects under a secret name: whole
        {R"({"tokens": ["Zq7Wx9Lm2Np4", "b"], "n": 1})", R"({"tokens": "…<redacted, 21 chars>", "n": 1})"},
        {R"({"a":"{\"password\":{\"value\":\"Zq7Wx9Lm2Np4\"}}"})",
         R"({"a":"{\"password\":\"…<redacted, 28 chars>\"}"})"},
        {"tokens=[Zq7Wx9Lm2Np4,b]&n=1", "tokens=…<redacted, 16 chars>&n=1"},
        // mid-line, after a space, single-quoted, a bearer token alone
        {"Login failed: password: Zq7Wx9Lm2Np4", "Login failed: password: Zq7…<redacted, 12 chars>"},
        {"Sent X-Upload-Digest: Zq7Wx9Lm2Np4", "Sent X-Upload-Digest: Zq7…<redacted, 12 chars>"},
        {"{'password': 'Zq7Wx9Lm2Np4', 'pin': 4821}",
         "{'password': 'Zq7…<redacted, 12 chars>', 'pin': 4…<redacted, 4 chars>}"},
        {"retrying with Bearer eyJhbGciOi.Zq7Wx9Lm2Np4 now", "retrying with Bearer eyJh…<redacted, 23 chars> now"},
        {"The bearer of this is unknown; Bearer authentication failed",
         "The bearer of this is unknown; Bearer authentication failed"},
        {"Content-Type: application/json", "Content-Type: application/json"},
        {R"({"token":"Zq7…<redacted, 12 chars>"})", R"({"token":"Zq7…<redacted, 12 chars>"})"},
        {R"x({"token":"Zq7W... (12 characters)"})x", R"x({"token":"Zq7W... (12 characters)"})x"},
        // a header value with quoted parameters runs to the line's end
        {"Authorization: Digest username=\"ann\", nonce=\"dcd98b\", response=\"Zq7Wx9Lm2Np4\"\nAccept: */*",
         "Authorization: Dige…<redacted, 62 chars>\nAccept: */*"},
        {R"(curl -H "Authorization: Digest username=\"ann\", response=\"Zq7Wx9Lm2Np4\"" -v)",
         R"(curl -H "Authorization: Dige…<redacted, 50 chars>" -v)"},
        {R"({"request":"curl -H \"Proxy-Authorization: Digest response=\\\"Zq7Wx9Lm2Np4\\\"\" -v"})",
         R"({"request":"curl -H \"Proxy-Authorization: Dige…<redacted, 36 chars>\" -v"})"},
        {R"(Set-Cookie: theme="dark"; Path=/)", R"(Set-Cookie: them…<redacted, 20 chars>)"},
        // "name => value", "user[password]=value"
        {R"({:password => "Zq7Wx9Lm2Np4", :user => "ann"})",
         R"({:password => "Zq7…<redacted, 12 chars>", :user => "ann"})"},
        {R"({"pin"=>4821, "keyboard"=>"de", "n" => 1})",
         R"({"pin"=>4…<redacted, 4 chars>, "keyboard"=>"de", "n" => 1})"},
        {"user[password]=Zq7Wx9Lm2Np4&user[name]=ann&user[keyboard]=de",
         "user[password]=Zq7…<redacted, 12 chars>&user[name]=ann&user[keyboard]=de"},
        {R"({"user[pin]": "Zq7Wx9Lm2Np4"})", R"({"user[pin]": "Zq7…<redacted, 12 chars>"})"},
        // percent-encoded names, and a query inside a query
        {"pass%77ord=Zq7Wx9Lm2Np4&page=2", "pass%77ord=Zq7…<redacted, 12 chars>&page=2"},
        {"GET /login?next=%2Fcb%3Fpage%3D2%26access_token%3DZq7Wx9Lm2Np4%26n%3D1 HTTP/1.1",
         "GET /login?next=%2Fcb%3Fpage%3D2%26access_token%3DZq7…<redacted, 12 chars>%26n%3D1 HTTP/1.1"},
        {"next=%252Fcb%253Ftoken%253DZq7Wx9%252BLm2Np4%2526n%253D1",
         "next=%252Fcb%253Ftoken%253DZq7W…<redacted, 17 chars>%2526n%253D1"},
        {"discount=100%25&pass=1&sale=50%off&pin%5Flength=4", "discount=100%25&pass=1&sale=50%off&pin%5Flength=4"},
        // JSON names written with \u escapes
        {R"({"pass\u0077ord":"Zq7Wx9Lm2Np4","\u0074ext":"hi"})",
         R"({"pass\u0077ord":"Zq7…<redacted, 12 chars>","\u0074ext":"hi"})"},
        {R"({"a":"{\"\\u0074oken\":\"Zq7Wx9Lm2Np4\"}"})", R"({"a":"{\"\\u0074oken\":\"Zq7…<redacted, 12 chars>\"}"})"},
        // elements, and a property list's key and value
        {"<password>Zq7Wx9Lm2Np4</password><keyboard>de</keyboard>",
         "<password>Zq7…<redacted, 12 chars></password><keyboard>de</keyboard>"},
        {"<dict><key>PSK</key>\n\t<string>Zq7Wx9Lm2Np4</string><key>SSID</key><string>Shop</string></dict>",
         "<dict><key>PSK</key>\n\t<string>Zq7…<redacted, 12 "
         "chars></string><key>SSID</key><string>Shop</string></dict>"},
        {"<key>Campaigns</key><dict><key>pin</key><integer>4821</integer></dict>",
         "<key>Campaigns</key><dict><key>pin</key><integer>4…<redacted, 4 chars></integer></dict>"},
        {R"({"body":"<key>PSK</key>\n\t<string>Zq7Wx9Lm2Np4</string>"})",
         R"({"body":"<key>PSK</key>\n\t<string>Zq7…<redacted, 12 chars></string>"})"},
        {"<key>tokens</key><array><string>Zq7Wx9Lm2Np4</string></array><key>n</key>",
         "<key>tokens</key><array>…<redacted, 29 chars></array><key>n</key>"},
        // names: short forms, run together, numbered, with a capital inside
        {"passwd=Zq7Wx9Lm2Np4&pwd=Zq7Wx9Lm2Np4&passcode=Zq7Wx9Lm2Np4&passkey=Zq7Wx9Lm2Np4",
         "passwd=Zq7…<redacted, 12 chars>&pwd=Zq7…<redacted, 12 chars>&passcode=Zq7…<redacted, 12 chars>&passkey=Zq7…<"
         "redacted, 12 chars>"},
        {R"({"PassWord":"Zq7Wx9Lm2Np4","pincode":4821,"wep_key0":"Zq7Wx9Lm2Np4","session_id":"Zq7Wx9Lm2Np4"})",
         R"({"PassWord":"Zq7…<redacted, 12 chars>","pincode":"4…<redacted, 4 chars>","wep_key0":"Zq7…<redacted, 12 chars>","session_id":"Zq7…<redacted, 12 chars>"})"},
        {"jsessionid=Zq7Wx9Lm2Np4&PHPSESSID=Zq7Wx9Lm2Np4&sid=Zq7Wx9Lm2Np4",
         "jsessionid=Zq7…<redacted, 12 chars>&PHPSESSID=Zq7…<redacted, 12 chars>&sid=Zq7…<redacted, 12 chars>"},
        {"otp=482135&one_time_code=482135&hmac=Zq7Wx9Lm2Np4",
         "otp=4…<redacted, 6 chars>&one_time_code=4…<redacted, 6 chars>&hmac=Zq7…<redacted, 12 chars>"},
        // a signed address's signature
        {"GET https://cdn.example/v.mp4?Expires=1700000000&Signature=Zq7Wx9Lm2Np4&Key-Pair-Id=K2AB",
         "GET https://cdn.example/v.mp4?Expires=1700000000&Signature=Zq7…<redacted, 12 chars>&Key-Pair-Id=K2AB"},
        {"https://cdn.example/v.mp4?sv=2021-08-06&se=2030-01-01&sig=Zq7Wx9Lm2Np4%3D",
         "https://cdn.example/v.mp4?sv=2021-08-06&se=2030-01-01&sig=Zq7…<redacted, 15 chars>"},
        {"https://cdn.example/v.mp4?hdnts=exp=1700000000~acl=/*~hmac=Zq7Wx9Lm2Np4",
         "https://cdn.example/v.mp4?hdnts=exp=1700000000~acl=/*~hmac=Zq7…<redacted, 12 chars>"},
        // counters and plurals of a secret's kind: as they are, numbers as numbers
        {R"({"tokens_used":512,"max_tokens":4096,"input_tokens":12,"cookies_enabled":true,"token_count":3})",
         R"({"tokens_used":512,"max_tokens":4096,"input_tokens":12,"cookies_enabled":true,"token_count":3})"},
        {"max_tokens=4096&token_count=3&tokens_used=5&pin_length=4&X-Quillon-HMAC-Sent=1700000000",
         "max_tokens=4096&token_count=3&tokens_used=5&pin_length=4&X-Quillon-HMAC-Sent=1700000000"},
        {R"({"tokens":"Zq7Wx9Lm2Np4","signals":2,"sigma":0.5})",
         R"({"tokens":"Zq7…<redacted, 12 chars>","signals":2,"sigma":0.5})"},
        // a JSON Web Token and a private key, whatever their names
        {"session eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbm4ifQ.Zq7Wx9Lm2Np4 expired",
         "session eyJh…<redacted, 52 chars> expired"},
        {R"({"jwt":"eyJhbGciOiJub25lIn0.eyJzdWIiOiJhbm4ifQ."})", R"({"jwt":"eyJh…<redacted, 39 chars>"})"},
        {"eyJhbGciOiJIUzI1NiJ9 alone, eyJ.tar.gz, v1.2.3, eyJhbGciOiJIUzI1NiJ9.x",
         "eyJhbGciOiJIUzI1NiJ9 alone, eyJ.tar.gz, v1.2.3, eyJhbGciOiJIUzI1NiJ9.x"},
        {R"({"pem":"-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEAZq7Wx9Lm2Np4\n-----END RSA PRIVATE KEY-----\n","n":1})",
         R"({"pem":"-----BEGIN RSA PRIVATE KEY-----…<redacted, 32 chars>-----END RSA PRIVATE KEY-----\n","n":1})"},
        {"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANZq7Wx9Lm2Np4\n-----END PRIVATE KEY-----",
         "-----BEGIN PRIVATE KEY-----…<redacted, 26 chars>-----END PRIVATE KEY-----"},
        {"-----BEGIN CERTIFICATE-----\nMIIBZq7Wx9Lm2Np4\n-----END CERTIFICATE-----",
         "-----BEGIN CERTIFICATE-----\nMIIBZq7Wx9Lm2Np4\n-----END CERTIFICATE-----"},
        // a quoted value never runs over its line; a key is followed by its value, not by a key
        {"{\"token\":\"Zq7Wx9Lm2Np4\nAuthorization: Digest response=\"Zq7Wx9Lm2Np4\"",
         "{\"token\":\"Zq7…<redacted, 12 chars>\"\nAuthorization: Dige…<redacted, 30 chars>"},
        {"<key>Password</key>\n<key>PSK</key><string>Zq7Wx9Lm2Np4</string>",
         "<key>Password</key>\n<key>PSK</key><string>Zq7…<redacted, 12 chars></string>"},
        {"-----BEGIN PRIVATE KEY-----\nMIIEvQZq7Wx9Lm2Np4\nnext: password=Zq7Wx9Lm2Np4",
         "-----BEGIN PRIVATE KEY-----…<redacted, 19 chars>\nnext: password=Zq7…<redacted, 12 chars>"},
        // a secret's name as a word of a sentence, a working folder, a policy: as they are
        {"Cannot compute HMAC: the key is empty", "Cannot compute HMAC: the key is empty"},
        {"Cannot compute HMAC: HMAC-SHA1 failed: HMAC refused.",
         "Cannot compute HMAC: HMAC-SHA1 failed: HMAC refused."},
        {"Cannot compute HMAC: HMAC-SHA256 failed: HMAC refused (error:0308010C:digital envelope "
         "routines::unsupported)",
         "Cannot compute HMAC: HMAC-SHA256 failed: HMAC refused (error:0308010C:digital envelope "
         "routines::unsupported)"},
        {"Signature: HMAC-SHA256", "Signature: HMAC-SHA256"},
        {"PWD=/home/kiosk OLDPWD=/root", "PWD=/home/kiosk OLDPWD=/root"},
        {"pwd: /var/lib/vitrine", "pwd: /var/lib/vitrine"},
        {"Signature: none", "Signature: none"},
        {"sig: SIGTERM received", "sig: SIGTERM received"},
        {"PIN: wrong, 2 tries left", "PIN: wrong, 2 tries left"},
        {"password_policy=strong&pin_rules=4", "password_policy=strong&pin_rules=4"},
        {R"({"token":"none","PWD":"/home/kiosk"})", R"({"token":"none","PWD":"/home/kiosk"})"},
        {"spin=3&unpin=true&pinyin=ni", "spin=3&unpin=true&pinyin=ni"},
        // ... and their near misses: secrets still
        {"PWD=Zq7Wx9Lm2Np4", "PWD=Zq7…<redacted, 12 chars>"},
        {"db_pwd=/Zq7Wx9Lm2Np4", "db_pwd=/Zq…<redacted, 13 chars>"},
        {"pwd: /var/lib/vitrine password=Zq7Wx9Lm2Np4", "pwd: /var/lib/vitrine password=Zq7…<redacted, 12 chars>"},
        {"password: correct horse battery staple", "password: corr…<redacted, 28 chars>"},
        {"Signature: nonesuch7Zq", "Signature: no…<redacted, 11 chars>"},
        {"sig: SIGNEDZq7Wx9", "sig: SIG…<redacted, 12 chars>"},
        {"PIN: 4821", "PIN: 4…<redacted, 4 chars>"},
        {"Signature: HMAC-Zq7Wx9Lm2Np4", "Signature: HMAC…<redacted, 17 chars>"},
        {"token: Zq7Wx9Lm2Np4 expired", "token: Zq7W…<redacted, 20 chars>"},
        {"Signature: none, token=Zq7Wx9Lm2Np4", "Signature: none, token=Zq7…<redacted, 12 chars>"},
        {"HMAC: the key is empty; password: Zq7Wx9Lm2Np4",
         "HMAC: the key is empty; password: Zq7…<redacted, 12 chars>"},
        // a secret a person chooses is kept only when its value states a state ...
        {"password: not set", "password: not set"},
        {"passcode: disabled.", "passcode: disabled."},
        {"psk: required; token=Zq7Wx9Lm2Np4", "psk: required; token=Zq7…<redacted, 12 chars>"},
        {"PIN: expired, 3 of 5 tries left", "PIN: expired, 3 of 5 tries left"},
        // ... never when a word of it is none of those
        {"password: The!2024Secret", "password: The…<redacted, 14 chars>"},
        {"password: failed:hunter2", "password: fai…<redacted, 14 chars>"},
        {"password: wrong,hunter2", "password: wro…<redacted, 13 chars>"},
        {"passphrase: the cat sat on the mat", "passphrase: the …<redacted, 22 chars>"},
        {"password: not hunter2", "password: no…<redacted, 11 chars>"},
        {"PIN: wrong 4821", "PIN: wr…<redacted, 10 chars>"},
        {"password: not \"hunter2\"", "password: not…<redacted, 13 chars>"},
        {"curl -H \"Password: not set\" -v", "curl -H \"Password: not set\" -v"},
        {"PIN: 12", "PIN: …<redacted, 2 chars>"},
        {"client_secret: missing Zq7Wx9Lm2Np4", "client_secret: miss…<redacted, 20 chars>"},
        // other secrets may be spoken of in a sentence; a credential in it is hidden
        {"Authorization: none", "Authorization: none"},
        {"Cookie: the session expired", "Cookie: the session expired"},
        {"Digest: HMAC-SHA256 failed", "Digest: HMAC-SHA256 failed"},
        {"token: expired Zq7Wx9Lm2Np4", "token: expired Zq7…<redacted, 12 chars>"},
        {"Signature: the Zq7Wx9Lm2Np4 was refused", "Signature: the Zq7…<redacted, 12 chars> was refused"},
        {"token: none deadbeefcafebabe0011", "token: none dead…<redacted, 20 chars>"},
        {"key: invalid QUJDREVGR0hJSktMTU5P", "key: invalid QUJD…<redacted, 20 chars>"},
        {"Authorization: HMAC keyid:c2lnbmF0dXJl", "Authorization: HMAC…<redacted, 23 chars>"},
        {"Authorization: HMAC-SHA256 Zq7Wx9Lm2Np4", "Authorization: HMAC…<redacted, 24 chars>"},
        {"Signature: the!Zq7Wx9Lm2Np4", "Signature: the!…<redacted, 16 chars>"},
        {"token: expiredZq7Wx9", "token: exp…<redacted, 13 chars>"},
        {"token: expired 48213597", "token: expired 48…<redacted, 8 chars>"},
        {"token: expired abc123", "token: expired a…<redacted, 6 chars>"},
        {"key: invalid 4821", "key: invalid 4…<redacted, 4 chars>"},
        {"Authorization: none Basic dXNlcjpwYXNz", "Authorization: none Basic dXN…<redacted, 12 chars>"},
        {"sig: SIGUSR1 received", "sig: SIGUSR1 received"},
        {"token: expired 2 days ago", "token: expired 2 days ago"},
        {"Cookie: rejected with 401", "Cookie: rejected with 401"},
        // a word of a kept sentence is judged whole, whatever marks it holds
        {"HMAC: failed for Zq7W:x9Lm:2Np4", "HMAC: failed for Zq7…<redacted, 14 chars>"},
        {"Authorization: none, Zq7W*x9Lm*2Np4 sent", "Authorization: none, Zq7…<redacted, 14 chars> sent"},
        {"HMAC: the key k3Y@Zq7!Wx9$Lm2Np was rejected", "HMAC: the key k3Y@…<redacted, 17 chars> was rejected"},
        {"Authorization: invalid credentials Zq7;Wx9;Lm2;Np4",
         "Authorization: invalid credentials Zq7…<redacted, 15 chars>"},
        {"cookie: the session Zq7W^x9Lm^2Np4 expired", "cookie: the session Zq7…<redacted, 14 chars> expired"},
        {"token: expired (Zq7W:x9Lm:2Np4).", "token: expired (Zq7…<redacted, 14 chars>)."},
        {R"({"log":"Digest: not \u0022Zq7W:x9Lm:2Np4\u0022"})",
         R"({"log":"Digest: not \u0022Zq7…<redacted, 14 chars>\u0022"})"},
        {"token: expired at 12:30:45, 2024-05-01; retry: 3/5", "token: expired at 12:30:45, 2024-05-01; retry: 3/5"},
        // ... and a word a value was hidden in is judged the same again
        {"token: expired x:token=abc", "token: expired x:token=…<redacted, 3 chars>"},
        // the Wi-Fi supplicant's control commands, and PINs named in one word
        {R"(SET_NETWORK 0 psk "pass"word!")", R"(SET_NETWORK 0 psk "pa…<redacted, 10 chars>")"},
        {R"({"cmd":"SET_NETWORK 0 psk \"pass\"word!\"","n":1})",
         R"({"cmd":"SET_NETWORK 0 psk \"pa…<redacted, 11 chars>\"","n":1})"},
        {R"(SET_NETWORK 0 psk "Zq7Wx9Lm2Np4")", R"(SET_NETWORK 0 psk "Zq7…<redacted, 12 chars>")"},
        {R"(SET_NETWORK 12 sae_password "Zq7 Wx9 Lm2Np4")",
         R"(SET_NETWORK 12 sae_password "Zq7…<redacted, 14 chars>")"},
        {"set_network 1 password \"Zq7Wx9Lm2Np4\"\nOK", "set_network 1 password \"Zq7…<redacted, 12 chars>\"\nOK"},
        {"SET_NETWORK 0 psk 3b1f0c5e9d2a7b6c OK", "SET_NETWORK 0 psk 3b1f…<redacted, 16 chars> OK"},
        {R"(SET_CRED 0 password "Zq7Wx9Lm2Np4")", R"(SET_CRED 0 password "Zq7…<redacted, 12 chars>")"},
        {R"(SET_NETWORK 0 ssid "Shop" SET_NETWORK 0 key_mgmt WPA-PSK)",
         R"(SET_NETWORK 0 ssid "Shop" SET_NETWORK 0 key_mgmt WPA-PSK)"},
        {R"({"cmd":"SET_NETWORK 0 psk \"Zq7Wx9Lm2Np4\""})",
         R"({"cmd":"SET_NETWORK 0 psk \"Zq7…<redacted, 12 chars>\""})"},
        {"staffpin=48213597&adminPin=4821&userpins=x1y2",
         "staffpin=48…<redacted, 8 chars>&adminPin=4…<redacted, 4 chars>&userpins=x…<redacted, 4 chars>"},
        {"", ""},
        // JSON's "\/" is part of a word, as "\u00XX" is: a credential written with it is judged whole, in a
        // kept sentence, an unquoted value and after "Bearer"; an address written so stays as it is
        {R"({"error":"signature: invalid, expected A\/5G1SUV38vP485D03O+b\/Mjy+BBW9k7fOXBjJD7bas="})",
         R"({"error":"signature: invalid, expected A…<redacted, 46 chars>"})"},
        {R"({"error":"HMAC: failed for Zq7W\/x9Lm\/2Np4"})",
         R"({"error":"HMAC: failed for Zq7W…<redacted, 16 chars>"})"},
        {R"({"m":"{'token': Zq7W\/x9Lm2Np4, 'a': 1}"})", R"({"m":"{'token': Zq7…<redacted, 14 chars>, 'a': 1}"})"},
        {R"({"h":"sent Bearer Zq7W\/x9Lm2Np4 to h"})", R"({"h":"sent Bearer Zq7…<redacted, 14 chars> to h"})"},
        {R"({"msg":"token: expired, see https:\/\/h.example\/login"})",
         R"({"msg":"token: expired, see https:\/\/h.example\/login"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string once = redactingSecrets(c.text);
        EXPECT_EQ(once, c.expected);
        EXPECT_EQ(redactingSecrets(once), once) << "redacting twice changes nothing";
    }
}

// A credential after its scheme's word in an unquoted JSON value, a
// secret's name before "://", a field encoded inside a value, an element
// with a dotted prefix, a secret's name read as another's value and a
// bracket encoded at any level: none shows. Their near misses read as
// before.
TEST(Redaction, ASecretShowsInNoShapeTheDocsPromise) {
    struct Case {
        const char* text;
        const char* secret;  // never shows
    } const hidden[] = {
        {R"({"Authorization": Bearer Zq7Wx9Lm2Np4})", "Zq7Wx9Lm2Np4"},
        {R"({"Authorization": Basic Zq7Wx9Lm2Np4=, "n": 1})", "Zq7Wx9Lm2Np4"},
        {"{User:kiosk Password://Zq7Wx9Lm2Np4 Host:db}", "Zq7Wx9Lm2Np4"},
        {"password://Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {R"(token:\/\/Zq7Wx9Lm2Np4)", "Zq7Wx9Lm2Np4"},
        {"pin://4821", "4821"},
        {"'pwd'=[x&pass%77ord=y],Zq7Wx9Lm2Np4&page=2", "Zq7Wx9Lm2Np4"},
        {"{'pwd': x&pass%77ord=y,Zq7Wx9Lm2Np4}", "Zq7Wx9Lm2Np4"},
        {"{'pwd': x&token%3Dy,Zq7Wx9Lm2Np4}", "Zq7Wx9Lm2Np4"},
        {"{'pwd': x&user%5Bpin%5D=y,Zq7Wx9Lm2Np4}", "Zq7Wx9Lm2Np4"},
        {R"({'pwd': x&pass\u0077ord=y,Zq7Wx9Lm2Np4})", "Zq7Wx9Lm2Np4"},
        {"<my.ns:password>Zq7Wx9Lm2Np4</my.ns:password>", "Zq7Wx9Lm2Np4"},
        {"\"pwd\"\n:password => 'Zq7Wx9Lm2Np4'", "Zq7Wx9Lm2Np4"},
        {"user%252525255Bpin%252525255D=Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {R"({"a":"user%25252525255Bpin%25252525255D=Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        // a scheme's parameters end where the string the value stands in closes
        {R"({"note":"'pwd'=Bearer Isord=","password":"Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        // white space before an element's attributes, as the string it stands in writes it
        {R"({"xml":"<password\ttype=\"text\">Zq7Wx9Lm2Np4</password>"})", "Zq7Wx9Lm2Np4"},
        {R"({"xml":"<wsse:Password\n Type=\"#PasswordText\">Zq7Wx9Lm2Np4</wsse:Password>"})", "Zq7Wx9Lm2Np4"},
        {R"({"xml":"<wsse:Password\r\n Type=\"#PasswordText\">Zq7Wx9Lm2Np4</wsse:Password>"})", "Zq7Wx9Lm2Np4"},
        {R"({"xml":"<wsse:Password\u000a Type=\"#PasswordText\">Zq7Wx9Lm2Np4</wsse:Password>"})", "Zq7Wx9Lm2Np4"},
        {R"({"a":"{\"xml\":\"<password\\ttype=\\\"text\\\">Zq7Wx9Lm2Np4</password>\"}"})", "Zq7Wx9Lm2Np4"},
        {R"({"a":"{\"xml\":\"<pin\\n>Zq7Wx9Lm2Np4</pin>\"}"})", "Zq7Wx9Lm2Np4"},
    };
    for (const Case& c : hidden) {
        SCOPED_TRACE(c.text);
        const std::string once = redactingSecrets(c.text);
        EXPECT_EQ(once.find(c.secret), std::string::npos) << once;
        EXPECT_EQ(redactingSecrets(once), once) << "redacting twice changes nothing";
    }
    const struct {
        const char* text;
        const char* expected;
    } nearMisses[] = {
        {"{'pwd': x&page=y,Zq7Wx9Lm2Np4}", "{'pwd': x&…<redacted, 8 chars>,Zq7Wx9Lm2Np4}"},
        {"{'pwd': x&page%3Dy,Zq7Wx9Lm2Np4}", "{'pwd': x&…<redacted, 10 chars>,Zq7Wx9Lm2Np4}"},
        {R"({"mode": Bearer Zq7Wx9Lm2Np4})", R"({"mode": Bearer Zq7…<redacted, 12 chars>})"},
        {R"({"token": null, "n": 1})", R"({"token": null, "n": 1})"},
        {"rtsp://kiosk:Zq7Wx9Lm2Np4@10.0.0.2/live", "rtsp://kiosk:***@10.0.0.2/live"},
        {"see https://h.example/pwd://x", "see https://h.example/pwd://x"},
        {"<my.ns:title>Kiosk</my.ns:title>", "<my.ns:title>Kiosk</my.ns:title>"},
        {R"({"xml":"<title\ttype=\"text\">Kiosk</title>"})", R"({"xml":"<title\ttype=\"text\">Kiosk</title>"})"},
        {"\"pwd\"\n:mode => 'x'", "\"pwd\"\n:\"m…<redacted, 4 chars>\" => 'x'"},
        {"user%252525255Bname%252525255D=ann", "user%252525255Bname%252525255D=ann"},
    };
    for (const auto& c : nearMisses) EXPECT_EQ(redactingSecrets(c.text), c.expected);
}

// Spellings the docs settle: blanks after a scheme's word, as many as HTTP
// allows, and a field of a secret's name in a working folder's path.
TEST(Redaction, SpellingsTheDocsSettleAreHidden) {
    for (const std::string text : {
             "auth=Bearer  Zq7Wx9Lm2Np4&x=1",
             "authorization=Basic   Zq7Wx9Lm2Np4==",
             R"({"auth":"Bearer  Zq7Wx9Lm2Np4"})",
             R"({"Authorization": Digest  username="ann", response="Zq7Wx9Lm2Np4"})",
             "sent Bearer  Zq7Wx9Lm2Np4Rt6Y",
             "PWD=/home/kiosk?token=abcdefghij",
             "PWD=/home/kiosk/?a=1&token=abcdefghij x",
             R"({"OLDPWD":"/home/kiosk?sig=abcdefghij"})",
             "PWD: /srv/app?password=abcdefghij then",
         }) {
        SCOPED_TRACE(text);
        const std::string once = redactingSecrets(text);
        EXPECT_EQ(once.find("Zq7Wx9Lm2Np4"), std::string::npos) << once;
        EXPECT_EQ(once.find("abcdefghij"), std::string::npos) << once;
        EXPECT_EQ(redactingSecrets(once), once) << "redacting twice changes nothing";
    }
    for (const char* kept : {"PWD=/home/kiosk", "PWD=/srv/a=b/c", "Bearer    is the scheme"})
        EXPECT_EQ(redactingSecrets(kept), kept);
}

// Shapes begun in a word or value that a kept sentence or a reader hides,
// or that ends: each is read to its own end (an element to its close, a
// property list's key to its string, a private key to its end line, a
// supplicant's passphrase to its quote, a secret's name to its value).
const struct BegunInAHiddenWord {
    const char* text;
    const char* secret;  // never shows
} kShapesBegunInAHiddenWord[] = {
    {"token: invalid <wsse:Password>correct horse battery staple</wsse:Password>", "horse battery"},
    {"token: invalid, body <Login><Password>\nZq7Wx9Lm2Np4Rt6Y\n</Password></Login>", "Zq7Wx9Lm2Np4"},
    {"token: expired <dict><key>Password</key>\n<string>correct horse battery staple</string></dict>", "horse battery"},
    {"token: the key x9,password: correct horse battery staple", "horse battery"},
    {"tls.key: Invalid value: \"-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEAZq7Wx9Lm2Np4\n-----END RSA PRIVATE "
     "KEY-----\"",
     "Zq7Wx9Lm2Np4"},
    {"token: expired for SET_NETWORK 0 psk \"correct horse battery staple\"", "horse battery"},
    {"token: invalid <ClientSecret>\nZq7Wx9Lm2Np4Rt6Y\n</ClientSecret>", "Zq7Wx9Lm2Np4"},
    {"token=abc<key>api_key</key>\n<string>Zq7Wx9Lm2Np4Rt6Y</string>", "Zq7Wx9Lm2Np4"},
    {"<key x=1>token=<key>Authorization</key><string>f oZq7Wx9Lm2Np4Rt6Y</string>", "Zq7Wx9Lm2Np4"},
    // a JSON member begun in a hidden value or a kept sentence, its colon or value past a line break
    {"token: {\"password\":\n\"Zq7Wx9Lm2Np4Rt6Y\"}", "Zq7Wx9Lm2Np4"},
    {"Cookie: no {\"DB_PASSWORD\"\r:\"Zq7Wx9Lm2Np4Rt6Y\"}", "Zq7Wx9Lm2Np4"},
    {"token: invalid {\"userPassword\"\n: \"Zq7Wx9Lm2Np4Rt6Y\"}", "Zq7Wx9Lm2Np4"},
    // what a hidden value took past its end is read the same way: the next key's string
    {"PIN: <key>otp</key>\n<key>api_key</key>\n<string>Zq7Wx9Lm2Np4Rt6Y</string>", "Zq7Wx9Lm2Np4"},
};

// A value ends where its shape ends (a header line at its line's end or at
// the close of the string it stands in, a string at its closing quote, a
// field at its separator); nothing written inside it, no mark, quote or
// word, ends it sooner. What is not kept is hidden whole.
TEST(Redaction, NothingInsideAValueEndsIt) {
    struct Case {
        const char* text;
        const char* secret;  // never shows
    } const hidden[] = {
        // quotes, backslashes and tabs inside a header line's value
        {R"(password: Pa$$w0rd!"Zq7Wx9Lm2Np4)", "Zq7Wx9Lm2Np4"},
        {R"(password: my\secret\Zq7Wx9Lm2Np4)", "Zq7Wx9Lm2Np4"},
        {"password: hunter\tZq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {"X-Signature: abc'Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {R"({"msg":"password: my\\secret\tZq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        // clause marks inside a statement under a secret a person chooses
        {"PIN: accepted; 4711", "4711"},
        {"PIN: entered. 4711", "4711"},
        {"psk: changed; MyWifiPass", "MyWifiPass"},
        {"password: set; hunter2", "hunter2"},
        {"password: wrong. correct horse battery staple", "horse battery"},
        {"PIN: wrong, 2 tries left. 4711", "4711"},
        {"password: not set; token=Zq7Wx9Lm2Np4 hunter2", "hunter2"},
        // a header value never runs past the string it stands in
        {R"({"error":"bad header Authorization: Bearer ","refresh_token":"Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        {R"({"a":"{\"msg\":\"token: \",\"secret\":\"Zq7Wx9Lm2Np4\"}"})", "Zq7Wx9Lm2Np4"},
        {R"(token: expired "sig: SIGTERM received" Zq7Wx9Lm2Np4)", "Zq7Wx9Lm2Np4"},
        {"sig: not %41Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {"sig: not 5555_tZq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {"sig: not Zq7Wx9Lm2Np4E=password=0", "Zq7Wx9Lm2Np4"},
        {"sig: not Zq7Wx9Lm2Np4password: wo", "Zq7Wx9Lm2Np4"},
        {"sig:no PIN:\xff"
         "Bx9Lm2Np4Rt6Ya\"b",
         "Lm2Np4Rt6Y"},
        {"PIN: set; Zq7Wx9Lm2Np4password=n set", "Zq7Wx9Lm2Np4"},
        {"a=<password>Pc&Authorization=ort<xZq7Wx9Lm2Np4&page=2", "Zq7Wx9Lm2Np4"},
        {R"({"note":"<password>P","log":"otp: wr</password>Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        {"sent Bearer ab…<redacted, 3 chars>Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {R"({"note":"\"password\":[[x","password":"]] Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        {"sig: not https://Zq7Wx9Lm2Np4:x@h", "Zq7Wx9Lm2Np4"},
        {"sig: not https://Zq7Wx9Lm2Np4token:@@@@ x", "Zq7Wx9Lm2Np4"},
        {"sig: not https://33333333Zq7Wx9Lm2Np4@:@x", "Zq7Wx9Lm2Np4"},
        {"https://ann:a&Zq7Wx9Lm2Np4HMAC=S:x@h.example/v.mp4", "Zq7Wx9Lm2Np4"},
        {"https://ann:&ssHMAC=x&Zq7Wx9Lm2Np4@h.example/v.mp4", "Zq7Wx9Lm2Np4"},
        {"a=s://x&otp=set:@Zq7Wx9Lm2Np4&page=2", "Zq7Wx9Lm2Np4"},
        {R"({"note":"SET_NETWORK 0 psk ","Digest":"Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        {R"({"note":"sig-p='2%","api_key":"\" sig-p='21Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        {"\"password\":[x\nhttps://ann:pa]s[Zq7Wx9Lm2Np4@h.example/v", "Zq7Wx9Lm2Np4"},
        {"t<password>5\nSET_NETWORK 0 wep_key0 \"6k<r Zq7Wx9Lm2Np4\"", "Zq7Wx9Lm2Np4"},
        {R"({"note":"\"password\":\"","otp":"t\" Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        {R"({"note":"SET_NETWORK 0 psk x","password":"$: Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        {R"(SET_NETWORK 0 psk \Zq7Wx9Lm2Np4)", "Zq7Wx9Lm2Np4"},
        {"a=s://x&password=@Zq7Wx9Lm2Np4&page=2", "Zq7Wx9Lm2Np4"},
        {"a=s://b:&access_token=PWD@Zq7Wx9Lm2Np4&page=2", "Zq7Wx9Lm2Np4"},
        {"a=s://x&password=Zq7Wx9Lm2Np4:@x&page=2", "Zq7Wx9Lm2Np4"},
        // an element hidden whole takes with it a value that starts inside it
        {"<password>\nsig: no</password> Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {"<password>x&PIN=not</password>Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {R"({"note":"password={x","log":"Authorization: not ], Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        // ... and so does an array or object: it ends where the string it stands in closes, its runs of
        // backslashes read whole, and one over lines that holds another value's start runs to the end
        {R"({"body":"{\"note\":\"\\\\x\\\"password\\\":[x\\\\\",\"log\":\"psk: she\\\"x]Zq7Wx9Lm2Np4\"}"})",
         "Zq7Wx9Lm2Np4"},
        {R"({"note":"\"passwoRd\"=[x","log":"password: n]o Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        {R"({"note":"\"pwd\":[\"","log":"password: \"]Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        {R"({"note":"\"pwd\":{}pwd\"='","log":"sig: 'Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        {"password={z\n<key>access_token</key>\n\t<string>Zq7]x\rZq7Wx9Lm2Np4 a</string>", "Zq7Wx9Lm2Np4"},
        {"sig: no. pwd=/Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {"passphrase: no pwd:/\tZq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {"PWD: /a Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {"sig: no. pwd='/p Zq7Wx9Lm2Np4'", "Zq7Wx9Lm2Np4"},
        {"psk: no. pwd://8:=Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {R"({"body":"{\"log\":\"wifi_key: try\\tPIN:\\t i\\tasZq7Wx9Lm2Np4\"}"})", "Zq7Wx9Lm2Np4"},
        {R"({"body":"{\"log\":\"wifi_key: too\\tpin=Zq7Wx9Lm2Np4\"}"})", "Zq7Wx9Lm2Np4"},
        {R"({"body":"{\"log\":\"wifi_key: try\\tkey:Zq7Wx9Lm2Np4\"}"})", "Zq7Wx9Lm2Np4"},
        // in a kept sentence, a word hidden never joins the value before it
        {R"(token: HMAC-SHA1:\t.Zq7Wx9Lm2Np4)", "Zq7Wx9Lm2Np4"},
        {R"(sig: no. password=vided.\u0055e)Zq7Wx9Lm2Np4)", "Zq7Wx9Lm2Np4"},
        {R"(sig: no \u00500Zq7Wx9Lm2Np4)", "Zq7Wx9Lm2Np4"},
        {R"(Authorization: no Bearer \u0001=4zeer Zq7Wx9Lm2Np4)", "Zq7Wx9Lm2Np4"},
        {"sig: not Zq7Wx9Lm2Np4 P.k.pWD=p=p", "Zq7Wx9Lm2Np4"},
        {"sig: no. h-1or==…<redacted0 Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {R"({"log":"sig: not \u0008=Zq7Wx9Lm2Np4=w=\u0008=Bearer e[da_r\u0008=eda/__U:/\u0008=2Bearer e[da_r"})",
         "Zq7Wx9Lm2Np4"},
        {"login failed, api_key: no <key>passwDZq7Wx9Lm2Np4</key>", "Zq7Wx9Lm2Np4"},
        {"login failed, api_key: no <key>otp</key><Zq7Wx9Lm2Np4>", "Zq7Wx9Lm2Np4"},
        // text that looks like the log's own marks is part of the value
        {"password: …<cut, 1 bytes>hunter2", "hunter2"},
        {"password: …<cut, Hunter2Horse42", "Hunter2Horse42"},
        {R"({"password":"…<cut, 5 bytes>Zq7Wx9Lm2Np4"})", "Zq7Wx9Lm2Np4"},
        {R"(SET_NETWORK 0 psk "…<cut, 3 bytes>Zq7Wx9Lm2Np4")", "Zq7Wx9Lm2Np4"},
        {"password=ab…<cut, Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {"password=ab…<cut, 3 bytes>Zq7Wx9Lm2Np4&n=1", "Zq7Wx9Lm2Np4"},
        {"password: …<redacted, 3 chars> Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {"password: …<redacted, 3 chars>Zq7Wx9Lm2Np4", "Zq7Wx9Lm2Np4"},
        {"<password>…<redacted, 3 chars>Zq7Wx9Lm2Np4</password>", "Zq7Wx9Lm2Np4"},
        {R"({"pin":…<cut, 2 bytes>48213597})", "48213597"},
        {"-----BEGIN PRIVATE KEY-----…<redacted, 3 chars>MIIEvQZq7Wx9Lm2Np4\n-----END PRIVATE KEY-----",
         "Zq7Wx9Lm2Np4"},
        // a key to a Wi-Fi network is a passphrase
        {"wifi_key: the cat sat on the mat", "sat on the mat"},
        {"network_key: not my dog 77", "my dog 77"},
        {"wpa_key: wrong horse battery staple", "horse battery staple"},
        {"WifiKey: not my dog 77", "my dog 77"},
        // a query or form value ends only at "&", "#", a blank or its line's end, or where the string or
        // element it stands in closes; marks and brackets are part of it, as the program's encoder leaves them
        {"a=1&password=-'Zq7Wx9Lm2Np4Rt6Y&b=2", "Zq7Wx9Lm2Np4"},
        {"password=)Zq7Wx9Lm2Np4Rt6Y&b=2", "Zq7Wx9Lm2Np4"},
        {"user[name]=k&user[password]=,Zq7Wx9Lm2Np4Rt6Y&commit=1", "Zq7Wx9Lm2Np4"},
        {"?sig=ab,cd;Zq7Wx9Lm2Np4Rt6Y#frag", "Zq7Wx9Lm2Np4"},
        {"client_secret=}Zq7Wx9Lm2Np4Rt6Y&x=1", "Zq7Wx9Lm2Np4"},
        {"token=a!b$c*d]e\\\"f'Zq7Wx9Lm2Np4Rt6Y&n=1", "Zq7Wx9Lm2Np4"},
        {"GET /login?user=ann&password=it's%20(Zq7Wx9Lm2Np4Rt6Y)%20ok!&page=2", "Zq7Wx9Lm2Np4"},
        {"next=%2Fcb%3Fpassword%3Dit's%2520(Zq7Wx9Lm2Np4Rt6Y)%26n%3D1", "Zq7Wx9Lm2Np4"},
        {"a='x&password=it')Zq7Wx9Lm2Np4Rt6Y&page=2", "Zq7Wx9Lm2Np4"},
        {"password='a'Zq7Wx9Lm2Np4Rt6Y&page=2", "Zq7Wx9Lm2Np4"},
        {"password=\"a\"Zq7Wx9Lm2Np4Rt6Y&page=2", "Zq7Wx9Lm2Np4"},
        {"tokens=[a'b]Zq7Wx9Lm2Np4Rt6Y&page=2", "Zq7Wx9Lm2Np4"},
        {"a='x&token=')Zq7Wx9Lm2Np4Rt6Y&page=2", "Zq7Wx9Lm2Np4"},
        {"<url>https://cdn.example/v.webm?user_pin=>'Zq7Wx9Lm2Np4Rt6Y)&page=2</url>", "Zq7Wx9Lm2Np4"},
        // ... and a single quote closes a string only before a blank or the line's end (closing marks aside)
        {"Could not reach 'https://cdn.example/v.webm?q=sids:/x&password='Zq7Wx9Lm2Np4Rt6Y&page=2' (timed out)",
         "Zq7Wx9Lm2Np4"},
        {"Could not reach 'https://cdn.example/v.webm?q=not%20PIN:%205555&password=it's(Zq7Wx9Lm2Np4Rt6Y)' (timed out)",
         "Zq7Wx9Lm2Np4"},
        {"a='xPIN:wrong&wifi_key='Zq7Wx9Lm2Np4Rt6Y&page=2", "Zq7Wx9Lm2Np4"},
        {"'pwd'='&sig='Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        // ... and no value ends inside a field begun in it: it runs on to where that field ends
        {R"('pwd'=[x&passphrase=y]z\Zq7Wx9Lm2Np4Rt6Y&page=2)", "Zq7Wx9Lm2Np4"},
        {"'pwd'=[x&sig=y]]Zq7Wx9Lm2Np4Rt6Y&page=2", "Zq7Wx9Lm2Np4"},
        {R"('pwd'=[x&sig=y]"Zq7Wx9Lm2Np4Rt6Y&page=2)", "Zq7Wx9Lm2Np4"},
        {"a='pwd'=>x:token=y,Zq7Wx9Lm2Np4Rt6Y&page=2", "Zq7Wx9Lm2Np4"},
        {"{'pwd': x&token=y,Zq7Wx9Lm2Np4Rt6Y}", "Zq7Wx9Lm2Np4"},
        {R"({"log":"a='pwd'=[x&token=\\\"y}\\\"}Zq7Wx9Lm2Np4Rt6Y&page=2"})", "Zq7Wx9Lm2Np4"},
        {"curl -H 'X-Signature: it's Zq7Wx9Lm2Np4Rt6Y' -v", "Zq7Wx9Lm2Np4"},
        {"Could not reach 'https://h.example/p?token=it's)Zq7Wx9Lm2Np4Rt6Y' (timed out)", "Zq7Wx9Lm2Np4"},
        {R"({"url":"https://h.example/p?token=a'b)Zq7Wx9Lm2Np4Rt6Y","n":1})", "Zq7Wx9Lm2Np4"},
        // ... and a URL's password only at its "@", in an authority that ends at "/", "?", "#", a blank or
        // where the string it stands in closes
        {"https://kiosk:it'sZq7Wx9Lm2Np4Rt6Y@host/", "Zq7Wx9Lm2Np4"},
        {"rtsp://kiosk:'Zq7Wx9Lm2Np4Rt6Y@10.0.0.2/live", "Zq7Wx9Lm2Np4"},
        {"open 'rtsp://kiosk:'Zq7Wx9Lm2Np4Rt6Y@10.0.0.2/live' failed", "Zq7Wx9Lm2Np4"},
        {R"(https://kiosk:a"b\<Zq7Wx9Lm2Np4Rt6Y>@host/)", "Zq7Wx9Lm2Np4"},
        {"https://kiosk:a&pin=b'Zq7Wx9Lm2Np4Rt6Y@host/", "Zq7Wx9Lm2Np4"},
        {"rtsp://kiosk&password=:a&Zq7Wx9Lm2Np4Rt6Y@10.0.0.2/live", "Zq7Wx9Lm2Np4"},
        {"Could not open 'rtsp://it'x&password=:a&Zq7Wx9Lm2Np4Rt6Y@10.0.0.2/live' (timed out)", "Zq7Wx9Lm2Np4"},
        // "auth" names a secret
        {"https://cdn.example/v.webm?auth=Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {R"({"auth":"Zq7Wx9Lm2Np4Rt6Y"})", "Zq7Wx9Lm2Np4"},

        // in a kept sentence, a secret's name written as a name before its mark is read as a name, with its value
        {"Signature: invalid for payload {\"userName\":\"kiosk\",\"userPassword\":\"shop guest\"}", "shop guest"},
        {"token: invalid body {\"refreshToken\":\"shop guest\"}", "shop guest"},
        {"token: expired sessionId: correct horse battery", "horse battery"},
        {"HMAC: failed, clientSecret=\"shop guest\" rejected", "shop guest"},
        {"token: rejected X-Api-Key: shop guest", "shop guest"},
        {"token: invalid PASSWORD: shop guest", "shop guest"},
        {"token: the DB_PASSWORD: shop guest", "shop guest"},
        {"sig: not API_TOKEN: shop guest", "shop guest"},
        {"token: invalid <key>X-Api-Key</key>\n\t<string>shop Zq7Wx9Lm2Np4Rt6Y</string>", "Zq7Wx9Lm2Np4"},
        // an array or object over lines that holds another value's start runs to the end, past an element's close;
        // an element's content kept is scanned on
        {"<a x=1>token=[a\npassword: x</a> correct horse Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {"\"<pwd\n{\"note\":\">//!!!!!!!!!\",\"otp\":\"xxxxxxxxx</xxxzxxxZq7Wx9Lm2Np4Rt6Y\"}", "Zq7Wx9Lm2Np4"},
    };
    std::vector<Case> all(std::begin(hidden), std::end(hidden));
    for (const BegunInAHiddenWord& c : kShapesBegunInAHiddenWord) all.push_back({c.text, c.secret});
    for (const Case& c : all) {
        SCOPED_TRACE(c.text);
        const std::string once = redactingSecrets(c.text);
        EXPECT_EQ(once.find(c.secret), std::string::npos) << once;
        EXPECT_TRUE(once.find("<redacted, ") != std::string::npos || once.find("***") != std::string::npos) << once;
        EXPECT_EQ(redactingSecrets(once), once) << "redacting twice changes nothing";
    }
    struct Exact {
        const char* text;
        const char* expected;
    } const exact[] = {
        {R"(password: Pa$$w0rd!"Zq7Wx9Lm2Np4)", "password: Pa$$…<redacted, 22 chars>"},
        {"PIN: accepted; 4711", "PIN: acc…<redacted, 14 chars>"},
        {R"({"error":"password: ","secret":"Zq7Wx9Lm2Np4"})",
         R"({"error":"password: ","secret":"Zq7…<redacted, 12 chars>"})"},
        {R"({"error":"bad header Authorization: Bearer ","refresh_token":"Zq7Wx9Lm2Np4"})",
         R"({"error":"bad header Authorization: B…<redacted, 6 chars> ","refresh_token":"Zq7…<redacted, 12 chars>"})"},
        // ... and near misses that stay whole: the header ends with its string
        {R"({"msg":"password: not set","n":"Zq7"})", R"({"msg":"password: not set","n":"Zq7"})"},
        {R"({"a":"{\"msg\":\"PIN: wrong, 2 tries left\",\"n\":\"x\"}"})",
         R"({"a":"{\"msg\":\"PIN: wrong, 2 tries left\",\"n\":\"x\"}"})"},
        {R"({"error":"bad header Authorization: none","n":1})", R"({"error":"bad header Authorization: none","n":1})"},
        {R"({"log":"token: expired\nuser: ann"})", R"({"log":"token: expired\nuser: ann"})"},
        {R"({"log":"password: not\tset"})", R"({"log":"password: not\tset"})"},
        {R"("hmac:\thmac:\t)", R"("hmac:\thmac:\t)"},
        {"'abHMAC-SHA256='; not", "'abHMAC-SHA256='; not"},
        {R"({"log":"Digest: \tnot\tZq7Wx9Lm2Np4"})", R"({"log":"Digest: \tnot\tZq7…<redacted, 12 chars>"})"},
        {"curl -H 'Password: not set' -H 'X-Mode: on'", "curl -H 'Password: not set' -H 'X-Mode: on'"},
        // statements whose every word states a state, whatever their marks
        {"PIN: wrong, 2 tries left.", "PIN: wrong, 2 tries left."},
        {"password: not set; not required.", "password: not set; not required."},
        {"password: not set; token=Zq7Wx9Lm2Np4 rejected",
         "password: not set; token=Zq7…<redacted, 12 chars> rejected"},
        // a value that is the log's form whole, or a cut that ends the text
        {"password=ab…<redacted, 12 chars>&n=1", "password=ab…<redacted, 12 chars>&n=1"},
        {"password: ab…<redacted, 12 chars>", "password: ab…<redacted, 12 chars>"},
        {"sig: none, password: …<redacted, 1200 chars>", "sig: none, password: …<redacted, 1200 chars>"},
        {"HMAC%88 token%09x", "HMAC%88 token%09x"},
        {R"({"token":"Zq7…<redacted, 12 chars>…<cut, 5 bytes>"})",
         R"({"token":"Zq7…<redacted, 12 chars>…<cut, 5 bytes>"})"},
        {"password: …<cut, 5 bytes>", "password: …<cut, 5 bytes>"},
        // chosen by the words of the name: a token is no PIN, a Wi-Fi key is a passphrase
        {"shippingToken: expired 2 days ago", "shippingToken: expired 2 days ago"},
        {"wifi_key: not set", "wifi_key: not set"},
        {"network_key: none", "network_key: none"},
        {"PWD: /home/kiosk (changed)", "PWD: /home/kiosk (changed)"},
        // a field's value to its own end: the bracket of code after it hidden with it, the close of
        // the string or element it stands in not; a port, a quoted address, code and "auth..." names stay
        {"f(token=Zq7Wx9Lm2Np4)", "f(token=Zq7…<redacted, 13 chars>"},
        {"[token=Zq7Wx9Lm2Np4]", "[token=Zq7…<redacted, 13 chars>"},
        {"f(count=3), g(limit=10), h(token=Zq7Wx9Lm2Np4)", "f(count=3), g(limit=10), h(token=Zq7…<redacted, 13 chars>"},
        {"<url>https://h.example/p?token=Zq7Wx9Lm2Np4</url><n>1</n>",
         "<url>https://h.example/p?token=Zq7…<redacted, 12 chars></url><n>1</n>"},
        {R"({"url":"https://h.example/p?token=a'Zq7Wx9Lm2Np4","n":1})",
         R"({"url":"https://h.example/p?token=a…<redacted, 14 chars>","n":1})"},
        {"curl 'https://h.example/p?token=it's(Zq7Wx9Lm2Np4)' -v",
         "curl 'https://h.example/p?token=it…<redacted, 18 chars>' -v"},
        {"GET /v.webm?b=(2)&password=it's%20(Zq7Wx9Lm2Np4)%20ok!&c=3",
         "GET /v.webm?b=(2)&password=it…<redacted, 27 chars>&c=3"},
        {"https://cdn.example:8443/v.webm?auth=Zq7Wx9Lm2Np4",
         "https://cdn.example:8443/v.webm?auth=Zq7…<redacted, 12 chars>"},
        {"Could not reach 'https://cdn.example/a.webm' (timed out), auth=Zq7Wx9Lm2Np4",
         "Could not reach 'https://cdn.example/a.webm' (timed out), auth=Zq7…<redacted, 12 chars>"},
        {"Could not reach 'https://cdn.example/a.webm?auth=Zq7Wx9Lm2Np4' (timed out)",
         "Could not reach 'https://cdn.example/a.webm?auth=Zq7…<redacted, 12 chars>' (timed out)"},
        {"auth_type=basic&authenticated=true&oauth_version=1.0&author=Jane&auth=Zq7Wx9Lm2Np4",
         "auth_type=basic&authenticated=true&oauth_version=1.0&author=Jane&auth=Zq7…<redacted, 12 chars>"},
        {R"({"auth":"Zq7Wx9Lm2Np4","author":"Jane","auth_type":"basic"})",
         R"({"auth":"Zq7…<redacted, 12 chars>","author":"Jane","auth_type":"basic"})"},
        {"rtsp://kiosk:it'sZq7Wx9Lm2Np4@10.0.0.2/live", "rtsp://kiosk:***@10.0.0.2/live"},
        // what is known of a secret keeps its value; the secret beside it does not
        {"auth_status=ok&cookie_consent=granted&pin_attempts=3&pin=4821",
         "auth_status=ok&cookie_consent=granted&pin_attempts=3&pin=4…<redacted, 4 chars>"},
        {"password_changed_at=2026-01-02 AuthorizationServer: https://login.example/",
         "password_changed_at=2026-01-02 AuthorizationServer: https://login.example/"},
        {R"({"token_status":"revoked","token":"Zq7Wx9Lm2Np4","authState":"Zq7Wx9Lm2Np4"})",
         R"({"token_status":"revoked","token":"Zq7…<redacted, 12 chars>","authState":"Zq7…<redacted, 12 chars>"})"},
        {"credentials=Zq7Wx9Lm2Np4&credential_type=basic&credentials=2",
         "credentials=Zq7…<redacted, 12 chars>&credential_type=basic&credentials=2"},
        {"X-Quillon-Subscription-Key: Zq7Wx9Lm2Np4", "X-Quillon-Subscription-Key: Zq7…<redacted, 12 chars>"},
        // a connection string's fields end at a blank, not at ";": what follows the key goes with it
        {"Protocol=https;AccountName=shop;AccountKey=Zq7Wx9Lm2Np4==;Suffix=example.net",
         "Protocol=https;AccountName=shop;AccountKey=Zq7W…<redacted, 33 chars>"},
    };
    for (const Exact& c : exact) {
        SCOPED_TRACE(c.text);
        const std::string once = redactingSecrets(c.text);
        EXPECT_EQ(once, c.expected);
        EXPECT_EQ(redactingSecrets(once), once) << "redacting twice changes nothing";
    }
}

// A text whose every pass hides a little more than the last (elements whose
// tags its own hidden values hold) settles all the same: it is hidden from
// the line of its first secret, and a second pass changes nothing.
TEST(Redaction, ATextThatNeverSettlesIsHiddenFromItsFirstSecretsLine) {
    std::string lines = "<wsse:Password><wsse:Password </wsse:Password>\n";
    for (int i = 0; i < 8; ++i) lines += "<wsse:Password </wsse:Password>\n";
    const std::string text = "status ok\n" + lines + "kiosk ready";
    const std::string once = redactingSecrets(text);
    EXPECT_TRUE(once.starts_with("status ok\n…<redacted, ")) << once;
    EXPECT_EQ(redactingSecrets(once), once) << "redacting twice changes nothing";
}

// A secret is found by what it is, not by how it was written: a name in any
// spelling or encoding, a credential read to its own end wherever it stands,
// JSON's own white space, an element by its local name. Each family's near
// misses, next to it, stay exactly as they are.
TEST(Redaction, ASecretIsFoundByWhatItIsWhateverItsWriting) {
    struct Case {
        const char* family;
        const char* text;
        const char* secret;  // never shows
    } const hidden[] = {
        // names in any case, their parts joined any way
        {"spelling", R"({"passPhrase":"Zq7Wx9Lm2Np4Rt6Y"})", "Zq7Wx9Lm2Np4"},
        {"spelling", "pass_phrase=Zq7Wx9Lm2Np4Rt6Y&x=1", "Zq7Wx9Lm2Np4"},
        {"spelling", "WPA-PassPhrase: Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {"spelling", "<PassPhrase>Zq7Wx9Lm2Np4Rt6Y</PassPhrase>", "Zq7Wx9Lm2Np4"},
        {"spelling", "AUTHorization: Basic WnE3V3g5TG0yTnA0", "WnE3V3g5TG0yTnA0"},
        {"spelling", "pRoXy-AuThOrIzAtIoN: Basic WnE3V3g5TG0yTnA0", "WnE3V3g5TG0yTnA0"},
        {"spelling", R"({"AuthoriZation":"Zq7Wx9Lm2Np4Rt6Y"})", "Zq7Wx9Lm2Np4"},
        {"spelling", "PaSsWoRd: correct horse battery", "horse battery"},
        {"spelling", "SeSsIoNiD=Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {"spelling", "client_Sec-Ret=Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {"spelling", "ACCESS_tOkEn=Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        // names written encoded, at any level
        {"encoding", "user%5Bpassword%5D=Zq7Wx9Lm2Np4Rt6Y&commit=1", "Zq7Wx9Lm2Np4"},
        {"encoding", "user%5bpassword%5d=Zq7Wx9Lm2Np4Rt6Y&commit=1", "Zq7Wx9Lm2Np4"},
        {"encoding", "user%5Bcredentials%5D%5Bpassword%5D=Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {"encoding", "next=%2Fsignup%3Fuser%255Bpassword%255D%3DZq7Wx9Lm2Np4Rt6Y%26a%3D1", "Zq7Wx9Lm2Np4"},
        {"encoding", R"({"body":"user%5Bpassword%5D=Zq7Wx9Lm2Np4Rt6Y&commit=1"})", "Zq7Wx9Lm2Np4"},
        {"encoding", R"({"body":"user\u005bpassword\u005d=Zq7Wx9Lm2Np4Rt6Y"})", "Zq7Wx9Lm2Np4"},
        // a credential read to its own end, wherever it stands
        {"credential", "auth=Bearer Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {"credential", "Authorization=Bearer Zq7Wx9Lm2Np4Rt6Y&x=1", "Zq7Wx9Lm2Np4"},
        {"credential", "authorization => Bearer Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {"credential", "{'Authorization': Bearer Zq7Wx9Lm2Np4Rt6Y}", "Zq7Wx9Lm2Np4"},
        {"credential", "HTTP_AUTHORIZATION=Basic WnE3V3g5TG0yTnA0UnQ2WQ==", "WnE3V3g5TG0yTnA0"},
        {"credential", "{b'Authorization': b'Bearer Zq7Wx9Lm2Np4Rt6Y'}", "Zq7Wx9Lm2Np4"},
        {"credential", R"(authorization=Digest username="ann", nonce="n1", response="Zq7Wx9Lm2Np4Rt6Y")",
         "Zq7Wx9Lm2Np4"},
        {"credential", "token=Basic WnE3V3g5TG0yTnA0UnQ2WQ== page=2", "WnE3V3g5TG0yTnA0"},
        {"credential", "key: -----BEGIN PRIVATE KEY-----\nMIIEvZq7Wx9Lm2Np4Rt6Y\n-----END PRIVATE KEY-----",
         "Zq7Wx9Lm2Np4"},
        {"credential",
         "ssh_key=-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1Zq7Wx9Lm2Np4\n-----END OPENSSH PRIVATE KEY-----",
         "Zq7Wx9Lm2Np4"},
        {"credential",
         "export SSH_KEY=\"-----BEGIN RSA PRIVATE KEY-----\nMIIEZq7Wx9Lm2Np4\n-----END RSA PRIVATE KEY-----\"",
         "Zq7Wx9Lm2Np4"},
        {"credential",
         "tls:\n  key: |\n    -----BEGIN PRIVATE KEY-----\n    MIIEvZq7Wx9Lm2Np4\n    -----END PRIVATE KEY-----\n",
         "Zq7Wx9Lm2Np4"},
        {"credential", "    -----BEGIN EC PRIVATE KEY-----\n    MHcCAQEEZq7Wx9Lm2Np4\n    -----END EC PRIVATE KEY-----",
         "Zq7Wx9Lm2Np4"},
        // JSON's own white space between a name, its colon and its value
        {"white space", "{\"password\":\n\"Zq7Wx9Lm2Np4Rt6Y\"}", "Zq7Wx9Lm2Np4"},
        {"white space", "{\"password\"\n:\"Zq7Wx9Lm2Np4Rt6Y\"}", "Zq7Wx9Lm2Np4"},
        {"white space", "{\"password\": \r\n \"Zq7Wx9Lm2Np4Rt6Y\"}", "Zq7Wx9Lm2Np4"},
        {"white space", "{\n  \"token\"\n    :\n    \"Zq7Wx9Lm2Np4Rt6Y\"\n}", "Zq7Wx9Lm2Np4"},
        {"white space", "{\"pin\"\t:\n48213597}", "48213597"},
        {"white space", "\"password\":\t\n<psk>j Zq7Wx9Lm2Np4Rt6Y</psk>", "Zq7Wx9Lm2Np4"},
        {"white space", "\"pwd\":\n{'api_key': '}Zq7Wx9Lm2Np4Rt6Y'}", "Zq7Wx9Lm2Np4"},
        {"white space", "\"pwd\": {'api_key': '}Zq7Wx9Lm2Np4Rt6Y'}", "Zq7Wx9Lm2Np4"},
        {"white space", "\"pwd\":\n{'token': '\" a \"w}Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {"white space", R"({"body":"{\"password\":\n\"Zq7Wx9Lm2Np4Rt6Y\"}"})", "Zq7Wx9Lm2Np4"},
        {"white space", R"({"body":"{\"password\"\r\n  :  \"Zq7Wx9Lm2Np4Rt6Y\"}"})", "Zq7Wx9Lm2Np4"},
        {"white space", R"({"a":"{\"b\":\"{\\\"token\\\"\\n:\\\"Zq7Wx9Lm2Np4Rt6Y\\\"}\"}"})", "Zq7Wx9Lm2Np4"},
        // an element by its local name, whatever its attributes or prefix
        {"element", R"(<password type="text">Zq7Wx9Lm2Np4Rt6Y</password>)", "Zq7Wx9Lm2Np4"},
        {"element", "<wsse:Password>Zq7Wx9Lm2Np4Rt6Y</wsse:Password>", "Zq7Wx9Lm2Np4"},
        {"element", "<Password >Zq7Wx9Lm2Np4Rt6Y</Password>", "Zq7Wx9Lm2Np4"},
        {"element", R"(<wsse:Password Type="#PasswordText">Zq7Wx9Lm2Np4Rt6Y</wsse:Password>)", "Zq7Wx9Lm2Np4"},
        {"element", R"({"xml":"<ns:pin a=\"1\">48213597</ns:pin>"})", "48213597"},
        {"element", "<password token=x>a b Zq7Wx9Lm2Np4Rt6Y</password>", "Zq7Wx9Lm2Np4"},
        {"element", "<password sig: no. x>abc</password> Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {"element", "<userpasswd\nsig: no. x>ot&[}Zq7Wx9Lm2Np4Rt6Y", "Zq7Wx9Lm2Np4"},
        {"element", R"(<passwd "pwd":{cs a >x Zq7Wx9Lm2Np4Rt6Y</passwd>)", "Zq7Wx9Lm2Np4"},
        {"element", R"(<wsse:token T="#P"x" token=x >" a Zq7Wx9Lm2Np4Rt6Y</wsse:token>)", "Zq7Wx9Lm2Np4"},
        {"element", R"(<password data-token="Zq7Wx9Lm2Np4Rt6Y">x</password>)", "Zq7Wx9Lm2Np4"},
        // a value in the attributes that runs into the content: what ended it stays before the rest
        {"element", R"({"xml":"\"<PIN\t\"pwd=> Zq7Wx9Lm2Np4Rt6Y < < < < <"})", "Zq7Wx9Lm2Np4"},
        {"element", R"({"xml":"\"<PIN\t\"pwd=>Zq7Wx9Lm2Np4Rt6Y#< < < < <"})", "Zq7Wx9Lm2Np4"},
        // a value that runs into the content and through a mark there: the part shown stops before the mark
        {"element", R"(<PIN\t"PIN:x>s\uxx%"<PassWord\\u000aTxx`xxxTet\tot>Zq7Wx9Lm2Np4Rt6Y</PassWord>}xxxxrd>}x)",
         "Zq7Wx9Lm2Np4"},
        // a value that runs into the content, hidden already, ends where it ended: the quote after it
        // stays the content's close however many quotes and tags follow
        {"element", R"(<PIN\t"PIN:>Zq7Wx9Lm2Np4Rt6Y"<"<"<"<"<)", "Zq7Wx9Lm2Np4"},
        {"element", R"(<PIN\t"token: >Zq7Wx9Lm2Np4Rt6Y\\"<"<"<)", "Zq7Wx9Lm2Np4"},
        {"element", "<passwd\n\"passwd:>Zq7Wx9Lm2Np4Rt6Y\"<\"<\"<\"<\"<\n<", "Zq7Wx9Lm2Np4"},
        // ... also where the value hidden ends in a quote of its own, which a second pass cannot see
        {"element", R"(<PIN\t"PIN:>Zq7Wx9Lm2Np4Rt6Y'"<'"<'"<'"<'"<'"<'"<'"<)", "Zq7Wx9Lm2Np4"},
        {"element", R"(<PIN\n"token:>Zq7Wx9Lm2Np4Rt6Y'\n<'"<'"<'"<'"<'"<'"<'"<)", "Zq7Wx9Lm2Np4"},
        // ... a value empty where the content opens (its "=>" closes the tag), and stops after a blank or a
        // backslash: all of them stay shown
        {"element", R"(<PIN\t'pwd'=>#<\<\<\<\<\<\<\<\<\ token=Zq7Wx9Lm2Np4Rt6Y)", "Zq7Wx9Lm2Np4"},
        {"element", R"(<PIN\t'pwd'=>\Zq7Wx9Lm2Np4Rt6Y<\<\<\<\<\<\<\<\<\)", "Zq7Wx9Lm2Np4"},
        {"element", R"(<PIN\t\\\"PIN:>Zq7Wx9Lm2Np4Rt6Y \"p< \\\"< \\\"< \\\"< \\\"< \\\"< \\\"< \\\"<)",
         "Zq7Wx9Lm2Np4"},
        // a field in an element runs to that element's close, not to the close of another of its tag
        // opened in the field (here a property list's key, whose value follows)
        {"element", "<key x=1>token=abc<key>api_key</key><string>Zq7Wx9Lm2Np4Rt6Y</string>", "Zq7Wx9Lm2Np4"},
        {"element", "<key\t>PIN={\n<key>api_key</key>\n\t<string>Zq7Wx9Lm2Np4Rt6Y</string>", "Zq7Wx9Lm2Np4"},
        // an element's content with elements of its own tag nested in it runs to the close that matches
        // its opening, on a later line too
        {"element", "<password>a<password>b</password>\nZq7Wx9Lm2Np4Rt6Y</password>", "Zq7Wx9Lm2Np4"},
        {"element", "<wsse:Password Type=\"x\">a<wsse:Password>b</wsse:Password>\nZq7Wx9Lm2Np4Rt6Y</wsse:Password>",
         "Zq7Wx9Lm2Np4"},
        {"element", "<password>\nZq7Wx9Lm2Np4Rt6Y\n<password>x</password>", "Zq7Wx9Lm2Np4"},
        // a property list's key and its string apart by white space a JSON string writes as "\u00XX"
        {"white space", R"({"plist":"<key>password</key>\u000a<string>Zq7Wx9Lm2Np4Rt6Y</string>"})", "Zq7Wx9Lm2Np4"},
        {"white space", R"({"plist":"<dict><key>PSK</key>\u0009<string>Zq7Wx9Lm2Np4Rt6Y</string></dict>"})",
         "Zq7Wx9Lm2Np4"},
        {"white space", R"({"plist":"<key>token</key>\u0020\u000a<string>Zq7Wx9Lm2Np4Rt6Y</string>"})", "Zq7Wx9Lm2Np4"},
        // ... and a JSON name, its colon and its value so apart
        {"white space", R"({"body":"{\"password\":\u000a\"Zq7Wx9Lm2Np4Rt6Y\"}"})", "Zq7Wx9Lm2Np4"},
        {"white space", R"({"body":"{\"token\"\u000d\u000a:\u0009\"Zq7Wx9Lm2Np4Rt6Y\"}"})", "Zq7Wx9Lm2Np4"},
    };
    for (const Case& c : hidden) {
        SCOPED_TRACE(std::string(c.family) + ": " + c.text);
        const std::string once = redactingSecrets(c.text);
        EXPECT_EQ(once.find(c.secret), std::string::npos) << once;
        EXPECT_EQ(redactingSecrets(once), once) << "redacting twice changes nothing";
    }
    struct Exact {
        const char* text;
        const char* expected;
    } const exact[] = {
        // near misses of names: properties, words that only hold a secret's letters
        {"AUTHor=Jane&Auth_Type=basic&sortKey=a&KeyBoard=de&TokenCount=5&Pass_Port=x",
         "AUTHor=Jane&Auth_Type=basic&sortKey=a&KeyBoard=de&TokenCount=5&Pass_Port=x"},
        {"user%5Bname%5D=ann&user%5Bpassword_policy%5D=strict&commit=1",
         "user%5Bname%5D=ann&user%5Bpassword_policy%5D=strict&commit=1"},
        // a scheme's word under no secret's name, a word for none before more words
        {"scheme=Basic realm=kiosk", "scheme=Basic realm=kiosk"},
        {"token=none page=2", "token=none page=2"},
        {"auth=Bearer&x=1", "auth=B…<redacted, 6 chars>&x=1"},
        // a name with no colon after it, an array of strings
        {"[\"token\"\n, \"Zq7Wx9Lm2Np4\"]", "[\"token\"\n, \"Zq7Wx9Lm2Np4\"]"},
        {"{\"password_policy\":\n\"strict\"}", "{\"password_policy\":\n\"strict\"}"},
        // elements of no secret
        {R"(<passwordPolicy type="x">strict</passwordPolicy><a:author lang="en">Jane</a:author>)",
         R"(<passwordPolicy type="x">strict</passwordPolicy><a:author lang="en">Jane</a:author>)"},
        {R"(<input type="password" name="pw">)", R"(<input type="password" name="pw">)"},
        // an element of a secret's name whose ">" is past the close of the string its tag stands in (in
        // another's value, or on a later line) has its content in no string: to its line's end or a
        // field's "&", less what a value before it took, which is not read again; in that string, what
        // a value in the attributes leaves of the content is hidden to the string's close
        {"\"<pwD\nSET_CRED 1 password \">Zq7Wx9Lm2Np4\"\n",
         "\"<pwD\nSET_CRED 1 password \">Zq…<redacted, 13 chars>\"\n"},
        {R"({"a":"<pwD x=","password":">Zq7Wx9Lm2Np4"})",
         R"({"a":"<pwD x=","password":">Zq…<redacted, 13 chars>"…<redacted, 1 chars>)"},
        {R"("<wifi_key a=" a=x>y&wifi_key=z"Zq7Wx9Lm2Np4&page=2)",
         R"("<wifi_key a=" a=x>…<redacted, 1 chars>&wifi_key=z…<redacted, 14 chars>&page=2)"},
        {R"({"a":"<pwD token=>ab Zq7Wx9Lm2Np4","n":1})",
         R"({"a":"<pwD token=…<redacted, 3 chars> Zq…<redacted, 13 chars>","n":1})"},
        // a single quote in a word is text; the one that closes the address is not hidden
        {"curl 'https://h.example/p?a=it's&token=Zq7Wx9Lm2Np4' -v",
         "curl 'https://h.example/p?a=it's&token=Zq7…<redacted, 12 chars>' -v"},
    };
    for (const Exact& c : exact) {
        SCOPED_TRACE(c.text);
        const std::string once = redactingSecrets(c.text);
        EXPECT_EQ(once, c.expected);
        EXPECT_EQ(redactingSecrets(once), once) << "redacting twice changes nothing";
    }
}

// A text the logger cut ends in its note: a value kept that runs to the cut
// may go on past it, so it is hidden whole.
TEST(Redaction, AKeptValueThatRunsToACutIsHidden) {
    struct Case {
        const char* text;
        const char* secret;
    } const cases[] = {
        {"token: expired AbCdEfG…<cut, 11 bytes>", "AbCdEfG"},
        {"a=<password>x&PIN=not<Zq7Wx9…<cut, 1 bytes>", "Zq7Wx9"},
        {"PIN: wrong 48…<cut, 2 bytes>", "48"},
        {"SET_NETWORK 0 psk \"a Zq7Wx9Lm2…<cut, 3 bytes>", "Zq7Wx9Lm2"},
        {"<key>passphrase</key><string>\"Zq7Wx9Lm2…<cut, 8 bytes>", "Zq7Wx9Lm2"},
        {"<otp>a\nZq7Wx9Lm2…<cut, 8 bytes>", "Zq7Wx9Lm2"},
        {"<key\t>PIN={\n<key>api_key</key>\n\t<string>Zq7Wx9Lm2…<cut, 8 bytes>", "Zq7Wx9Lm2"},
        {"<PIN>x<PIN>x</PIN>\na bZq7Wx9Lm2…<cut, 4 bytes>", "Zq7Wx9Lm2"},
        {"password: wrong…<cut, 9 bytes>", "wrong"},
        {"Authorization: none Basic dXNlcjp…<cut, 20 bytes>", "dXNlcjp"},
        {R"({"msg":"token: expired AbCdEfG…<cut, 11 bytes>)", "AbCdEfG"},
        // an element whose content opens with a tag, a passphrase holding quotes: their ends may be past the cut
        {"<wsse:Password><![CDATA[Zq7Wx9Lm2…<cut, 8 bytes>", "Zq7Wx9Lm2"},
        {"<password><value>Zq7Wx9Lm2…<cut, 8 bytes>", "Zq7Wx9Lm2"},
        {"<password type=\"x\"><value>Zq7Wx9Lm2…<cut, 8 bytes>", "Zq7Wx9Lm2"},
        {"<pin>\nZq7Wx9Lm2…<cut, 8 bytes>", "Zq7Wx9Lm2"},
        {R"(SET_NETWORK 0 psk "correct "horse" Zq7Wx9Lm2…<cut, 8 bytes>)", "Zq7Wx9Lm2"},
        {R"({"cmd":"SET_NETWORK 0 psk \"correct \"horse\" Zq7Wx9Lm2…<cut, 8 bytes>)", "Zq7Wx9Lm2"},
        // an address cut before its "@": a field of a secret's name before the password's colon runs to the cut
        {"https://kiosk&token=Zq7Wx9Lm2Np4Rt6Y:pw…<cut, 10 bytes>", "Zq7Wx9Lm2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogEntry entry;
        entry.text = c.text;
        entry.userInfo = Dictionary{{"text", c.text}};
        redactSecrets(entry);
        for (const std::string& kept : {entry.text, *entry.userInfo->find("text")->asText()}) {
            EXPECT_EQ(kept.find(c.secret), std::string::npos) << kept;
            EXPECT_TRUE(kept.ends_with(" bytes>")) << kept;
        }
        EXPECT_EQ(redactingSecrets(entry.text), entry.text) << "redacting twice changes nothing";
    }
    // Not at the cut: kept as a sentence.
    LogEntry entry;
    entry.text = "token: expired 2 days ago\nnext…<cut, 11 bytes>";
    redactSecrets(entry);
    EXPECT_EQ(entry.text, "token: expired 2 days ago\nnext…<cut, 11 bytes>");
}

// Secret names, with names that may hold the secret or give it away
// ("authState", "password_hint"); then names of what is known of a secret
// (its kind, count, state, tries, server) and near misses.
TEST(Redaction, SecretNamesAreWholeWordsForShortNames) {
    for (const char* name : {"token",
                             "X-Api-Key",
                             "userPassword",
                             "wifiPassphrase",
                             "Proxy-Authorization",
                             "pin",
                             "staffPIN",
                             "pin_code",
                             "wifi-psk",
                             "X-Quillon-HMAC-Digest",
                             "requestSignature",
                             "Set-Cookie",
                             "key",
                             "keys",
                             "api_key",
                             "apikey",
                             "privateKey",
                             "accessToken",
                             "x-auth-token",
                             "tokens",
                             "clientsecret",
                             "PASSWORD",
                             "pins",
                             "token2",
                             "passwd",
                             "db_pwd",
                             "passcode",
                             "passkey",
                             "PassWord",
                             "Pass_Code",
                             "sessionid",
                             "SessionId",
                             "PHPSESSID",
                             "sid",
                             "private_key",
                             "privkey",
                             "otp",
                             "totp_code",
                             "oneTimeCode",
                             "hmac",
                             "X-Hmac-SHA256",
                             "sig",
                             "X-Amz-Signature",
                             "wep_key0",
                             "key1",
                             "pincode",
                             "StaffPinCode",
                             "staffpin",
                             "adminPIN",
                             "sae_password",
                             "PWD",
                             "auth",
                             "X-Auth",
                             "basic_auth",
                             "credentials",
                             "dbCredential",
                             "AccountKey",
                             "account_key",
                             "X-Quillon-Subscription-Key",
                             "subscriptionKeys",
                             "authState",
                             "password_hint",
                             "password_confirmation",
                             "password_hash",
                             "auth_header",
                             "password_reset"})
        EXPECT_TRUE(isSecretName(name)) << name;
    for (const char* name : {"name",
                             "keldaId",
                             "shipping",
                             "spinner",
                             "pinned",
                             "opinion",
                             "X-Quillon-HMAC-Sent",
                             "keyboard",
                             "tokenizer",
                             "monkey",
                             "turkey",
                             "keyboardLayout",
                             "defaultsKey",
                             "sortKey",
                             "codingKey",
                             "passwordless",
                             "tokenized",
                             "tokens_used",
                             "max_tokens",
                             "cookies_enabled",
                             "token_count",
                             "tokenCount",
                             "pin_length",
                             "hasPassword",
                             "signal",
                             "sigma",
                             "design",
                             "compass",
                             "passage",
                             "SignatureVersion",
                             "session",
                             "sessions",
                             "spin",
                             "unpin",
                             "pinyin",
                             "password_policy",
                             "PinRules",
                             "auth_type",
                             "authenticated",
                             "oauth_version",
                             "author",
                             "auth_status",
                             "cookie_consent",
                             "password_changed_at",
                             "pin_attempts",
                             "AuthorizationServer",
                             "token_revoked",
                             "credential_type",
                             "credentials_count",
                             "accountName",
                             "account_keyboard",
                             "subscription_id",
                             "SubscriptionKeyName",
                             ""})
        EXPECT_FALSE(isSecretName(name)) << name;
}

using hostile_shapes::HostileShape;
using hostile_shapes::kHostileShapes;
using hostile_shapes::longNames;
using hostile_shapes::repeated;

// The steps a scan of `text` takes: one for each character a reader looks
// at, each stretch of the text's map counted once as it is recorded.
std::size_t stepsTaken(std::string_view text) {
    redaction::Scanner scanner(text);
    scanner.run();
    return scanner.steps();
}

// What no shape comes near: a quarter of the scan's allowance.
constexpr std::size_t kBoundedSteps = redaction::Scanner::kStepsPerByte / 4;

// The steps a byte of `whole`, a text of twice the length of `half` and of
// the same shape: bounded, and no more than at `half`'s length.
void expectStepsInProportion(const std::string& half, const std::string& whole) {
    const double halfSteps = static_cast<double>(stepsTaken(half));
    const std::size_t wholeSteps = stepsTaken(whole);
    EXPECT_LE(wholeSteps, kBoundedSteps * whole.size());
    EXPECT_LE(static_cast<double>(wholeSteps) / static_cast<double>(whole.size()),
              1.02 * halfSteps / static_cast<double>(half.size()) + 0.01)
        << halfSteps << " steps for " << half.size() << " bytes, " << wholeSteps << " for " << whole.size();
}

// Whatever its shape, each byte of a text is looked at a bounded number of
// times, and no more at twice the length (a reader that goes back over
// what it read takes more steps a byte the longer the text): the count of
// steps, not the clock, so no load on the machine fails it or hides such a
// reader. What the shapes take in time is the benchmark's
// (bench/logging_bench.cpp).
TEST(Redaction, EachByteIsReadABoundedNumberOfTimes) {
    for (const HostileShape& shape : kHostileShapes) {
        SCOPED_TRACE(shape.name);
        expectStepsInProportion(shape.make(128u << 10), shape.make(256u << 10));
    }
}

// Each shape the value fuzzer plants (redaction_shapes.hpp), its secret
// between bytes that open strings, elements and values of other shapes,
// repeated to 128 and 256 KiB: alone, and inside one JSON string, each byte
// read a bounded number of times, and no more at twice the length. A new
// shape is counted here as soon as the fuzzer plants it, without being named.
TEST(Redaction, TheFuzzersShapesRepeatedTakeStepsInProportionToTheirLength) {
    const struct {
        const char* before;
        const char* after;
    } fillers[] = {
        {"", ""},
        {"'a <u>token='x ", " x'"},
        {R"(token: the \"<pin>12</pin> SET_NETWORK 0 psk x \")", R"(\" ")"},
    };
    for (unsigned shape = 0; shape < redaction_shapes::kShapes; ++shape) {
        for (const bool option : {false, true}) {
            for (const auto& filler : fillers) {
                redaction_shapes::Parts parts;
                parts.before = filler.before;
                parts.after = filler.after;
                parts.option = option;
                parts.name = redaction_shapes::kNames[shape % std::size(redaction_shapes::kNames)];
                parts.setting = redaction_shapes::kSettings[shape % std::size(redaction_shapes::kSettings)];
                const redaction_shapes::Planted planted = redaction_shapes::planted(shape, parts);
                const std::string unit = planted.head + std::string(redaction_shapes::kSecret) + planted.rest + " ";
                for (const bool inString : {false, true}) {
                    SCOPED_TRACE("shape " + std::to_string(shape) + (option ? ", its option" : "") + ", filler \"" +
                                 filler.before + "\"" + (inString ? ", in a JSON string" : ""));
                    const auto make = [&](std::size_t size) {
                        if (!inString) return repeated(size, unit);
                        return repeated(size - 2, redaction_shapes::jsonEscaped(unit), R"({"a":")") + R"("})";
                    };
                    SCOPED_TRACE(unit);
                    expectStepsInProportion(make(128u << 10), make(256u << 10));
                }
            }
        }
    }
}

// The value fuzzer's shapes nested inside one another, the inner one in
// each kind of string and container, repeated to 64 KiB: none runs out of
// steps, and each byte is read a bounded number of times.
TEST(Redaction, TheFuzzersShapesNestedInOneAnotherStayWithinTheirSteps) {
    const auto plantedIn = [](unsigned shape, std::string_view before, std::string_view after) {
        redaction_shapes::Parts parts;
        parts.before = before;
        parts.after = after;
        parts.option = shape % 2 == 1;
        parts.name = redaction_shapes::kNames[shape % std::size(redaction_shapes::kNames)];
        parts.setting = redaction_shapes::kSettings[shape % std::size(redaction_shapes::kSettings)];
        return redaction_shapes::planted(shape, parts);
    };
    for (unsigned inner = 0; inner < redaction_shapes::kShapes; ++inner) {
        const redaction_shapes::Planted in = plantedIn(inner, "", "");
        const std::string innerText = in.head + std::string(redaction_shapes::kSecret) + in.rest;
        for (unsigned wrap = 0; wrap < redaction_shapes::kWraps; ++wrap) {
            const std::string wrapped = redaction_shapes::wrapped(wrap, innerText);
            for (unsigned outer = 0; outer < redaction_shapes::kShapes; ++outer) {
                const redaction_shapes::Planted out = plantedIn(outer, wrapped, "");
                const std::string text =
                    repeated(64u << 10, out.head + std::string(redaction_shapes::kSecret) + out.rest);
                SCOPED_TRACE("shape " + std::to_string(inner) + " in wrap " + std::to_string(wrap) + " in shape " +
                             std::to_string(outer) + ": " + text.substr(0, 200));
                EXPECT_EQ(redactingSecrets(text).find("…<unscanned, "), std::string::npos);
                EXPECT_LE(stepsTaken(text), kBoundedSteps * text.size());
            }
        }
    }
}

// The map of a text answers from one pass what the scan asks: how many
// backslashes stand at a point, short runs and long ones (also across the
// pieces it is recorded in), where a line ends, and where the next or last
// quote of a depth comes.
TEST(TextMap, AnswersWhereBackslashesLinesAndQuotesAre) {
    std::string text = R"(a"b\"c\\\"d\\"e)";  // quotes of depth 0, 1, 2 and 0 (after two escaped backslashes)
    text += "\nf" + std::string(20, '\\') + "g\r\nh";
    text += std::string(16384 - 4 - text.size(), 'x') + std::string(12, '\\') + "\"y'z";
    redaction::TextMap map(text);
    const std::size_t longRun = text.find(std::string(20, '\\'));
    const std::size_t acrossPieces = 16384 - 4;
    const struct {
        std::size_t at, from, before;
    } runs[] = {
        {0, 0, 0},
        {3, 1, 0},
        {4, 0, 1},
        {6, 3, 0},
        {7, 2, 1},
        {9, 0, 3},
        {longRun, 20, 0},
        {longRun + 5, 15, 5},
        {longRun + 20, 0, 20},
        {acrossPieces, 12, 0},
        {acrossPieces + 6, 6, 6},
        {acrossPieces + 12, 0, 12},
        {text.size(), 0, 0},
    };
    for (const auto& run : runs) {
        EXPECT_EQ(map.from(run.at), run.from) << run.at;
        EXPECT_EQ(map.before(run.at), run.before) << run.at;
    }
    const std::size_t firstBreak = text.find('\n');
    const std::size_t crlf = text.find('\r');
    EXPECT_EQ(map.lineEnd(0), firstBreak);
    EXPECT_EQ(map.lineEnd(firstBreak), firstBreak);
    EXPECT_EQ(map.lineEnd(firstBreak + 1), crlf);
    EXPECT_EQ(map.lineEnd(crlf + 1), crlf + 1);
    EXPECT_EQ(map.lineEnd(crlf + 2), text.size());

    const std::size_t npos = redaction::npos;
    const std::size_t farQuote = acrossPieces + 12;  // after 12 backslashes: of depth 0
    EXPECT_EQ(map.firstQuote(0, npos, 0, 0), 1u);
    EXPECT_EQ(map.firstQuote(2, npos, 0, 0), 13u);
    EXPECT_EQ(map.firstQuote(2, npos, 1, 1), 4u);
    EXPECT_EQ(map.firstQuote(2, npos, 1, 2), 4u);
    EXPECT_EQ(map.firstQuote(5, npos, 1, 2), 9u);
    EXPECT_EQ(map.firstQuote(5, 9, 1, 2), npos);     // before `to` only
    EXPECT_EQ(map.firstQuote(7, npos, 2, 2), npos);  // its backslashes start before `from`
    EXPECT_EQ(map.firstQuote(14, npos, 0, 0), farQuote);
    EXPECT_EQ(map.firstQuote(14, npos, 1, 5), npos);
    EXPECT_EQ(map.lastQuote(0, npos, 0), farQuote);
    EXPECT_EQ(map.lastQuote(0, 14, 0), 13u);
    EXPECT_EQ(map.lastQuote(2, 13, 0), npos);
    EXPECT_EQ(map.lastQuote(0, npos, 1), 4u);
    EXPECT_EQ(map.lastQuote(5, npos, 1), npos);
}

// A single quote closes its string only before a blank or a line break,
// closing marks aside, or just before the limit asked: in a word it is text.
TEST(TextMap, FindsTheSingleQuoteThatClosesAString) {
    const std::size_t npos = redaction::npos;
    const struct {
        std::string_view text;
        std::size_t from, end, close;
    } cases[] = {
        {"'it's' x", 1, npos, 5},   {"'it's', x", 1, npos, 5},    {"'it's'\nx", 1, npos, 5}, {"'it's';) x", 1, npos, 5},
        {"'it's", 1, npos, npos},   {"'it's'x y", 1, npos, npos}, {"'it's'x y", 1, 6, 5},  // closes at the limit
        {"'a', 'b' c", 1, npos, 2},                             // the first of a run of marks
        {"'a', 'b' c", 3, npos, 7}, {"'a'.'b' c", 1, npos, 6},  // a run of marks before a letter: text
    };
    for (const auto& c : cases) {
        redaction::TextMap map(c.text);
        EXPECT_EQ(map.closingSingleQuote(c.from, c.end), c.close) << c.text << " from " << c.from;
    }
}

// The map is recorded as far as a question needs, each stretch told once
// to its reader: a question about the start of a long text reads one piece.
TEST(TextMap, RecordsOnlyAsFarAsAQuestionNeedsAndEachStretchOnce) {
    const std::string text = "a\"b\nc" + std::string(1u << 20, 'x') + "\n\"";
    std::size_t read = 0;
    redaction::TextMap map(text, [&](std::size_t bytes) { read += bytes; });
    EXPECT_EQ(map.lineEnd(0), 3u);
    EXPECT_EQ(map.firstQuote(0, redaction::npos, 0, 0), 1u);
    EXPECT_LE(read, 16384u);
    EXPECT_EQ(map.firstQuote(2, redaction::npos, 0, 0), text.size() - 1);
    EXPECT_EQ(map.lineEnd(4), text.size() - 2);
    EXPECT_EQ(map.lastQuote(0, redaction::npos, 0), text.size() - 1);
    EXPECT_EQ(read, text.size());
}

// The scanner's insides are no part of the library's interface: the
// library exports its public calls and none of the scan's own.
TEST(Redaction, TheLibraryExportsNoneOfTheScansInsides) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&shouldLogStackTrace), &info), 0);
    void* library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << info.dli_fname;
    EXPECT_NE(dlsym(library, "_ZN9chronicle16redactingSecretsB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE"),
              nullptr);
    for (const char* inside :
         {"_ZN9chronicle9redaction7Scanner3runB5cxx11Ev", "_ZN9chronicle9redaction7TextMap7lineEndEm",
          "_ZN9chronicle9redaction9secrecyOfESt17basic_string_viewIcSt11char_traitsIcEE",
          "_ZN9chronicle6detail12splitCutNoteESt17basic_string_viewIcSt11char_traitsIcEE"})
        EXPECT_EQ(dlsym(library, inside), nullptr) << inside;
    dlclose(library);
}

// The work of judging a name counts in the scan's steps, so the budget that
// makes a scan fail closed bounds it: long names of many short words count
// more steps than names the judge lets go at once, however they are spelled,
// and no more than a scan of any other shape; under a small budget they run
// out of steps as any text would.
TEST(Redaction, TheWorkOfJudgingANameCountsInTheScansSteps) {
    const std::string letGo = longNames(256u << 10, "Xyz", "");
    const std::size_t letGoSteps = stepsTaken(letGo);
    for (const auto& [unit, tail] :
         {std::pair{"Key", ""}, std::pair{"key_", ""}, std::pair{"KEY_", ""}, std::pair{"Key", "ApiKey"},
          std::pair{"key_", "_api_key"}, std::pair{"Pin", "StaffPin"}, std::pair{"P_A_S_S_W_O_R_D_", "Pwd"}}) {
        const std::string text = longNames(256u << 10, unit, tail);
        SCOPED_TRACE(text.substr(0, 40) + "…" + text.substr(text.find('=') - 20, 24));
        // Names with a tail are a secret's, so their values take the secret's path.
        EXPECT_EQ(isSecretName(text.substr(0, text.find('='))), *tail != '\0');
        const std::size_t steps = stepsTaken(text);
        EXPECT_GT(steps, letGoSteps + text.size() / 2);
        EXPECT_LE(steps, kBoundedSteps * text.size());
        redaction::Scanner scanner(text, false, 0, std::chrono::steady_clock::time_point::max(), 3);
        const std::optional<std::string> shown = scanner.run();
        EXPECT_TRUE(scanner.ranOut());
        ASSERT_TRUE(shown);
        EXPECT_NE(shown->find("…<unscanned, "), std::string::npos);
    }
}

// A text that runs out of steps at a few steps a byte.
std::string costlyText() {
    return "password=" + std::string(kSecret) + " " + repeated(8u << 10, R"("{'pwd': [x",)", "{") +
           " token=" + std::string(kSecret);
}

// Past its steps a scan shows what it read and hides the rest whole, with
// a note of how much; a second pass reads the same and changes nothing.
TEST(Redaction, AScanPastItsStepsHidesTheRestOfTheText) {
    const std::string text = costlyText();
    redaction::Scanner scanner(text, false, 0, std::chrono::steady_clock::time_point::max(), 4);
    const std::optional<std::string> shown = scanner.run();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(scanner.ranOut());
    EXPECT_TRUE(shown->starts_with("password=Zq7…<redacted, 12 chars> "));
    const std::size_t note = shown->rfind("…<unscanned, ");
    ASSERT_NE(note, std::string::npos);
    const std::size_t hidden = std::stoul(shown->substr(note + std::string("…<unscanned, ").size()));
    EXPECT_EQ(shown->substr(note), "…<unscanned, " + std::to_string(hidden) + " bytes>");
    EXPECT_GT(hidden, std::string(" token=").size() + 12);
    EXPECT_LT(hidden, text.size() - 21);
    EXPECT_EQ(shown->find(kSecret), std::string::npos);
    redaction::Scanner again(*shown, false, 0, std::chrono::steady_clock::time_point::max(), 4);
    EXPECT_FALSE(again.run());
}

// A note of a scan that ran out, brought by the text (a server's error body
// may end so), is text: the scan is allowed the steps of the text's length,
// whatever the note says, and what it hides stays hidden.
TEST(Redaction, ANoteTheTextBringsLiftsNoStepsOfTheScan) {
    const std::string text = costlyText();
    for (const std::string note : {"", "…<unscanned, 9 bytes>", "…<unscanned, 999999999999999 bytes>"}) {
        SCOPED_TRACE(note);
        const std::string noted = text + note;
        redaction::Scanner scanner(noted, false, 0, std::chrono::steady_clock::time_point::max(), 4);
        const std::optional<std::string> shown = scanner.run();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(scanner.ranOut());
        EXPECT_EQ(shown->find(kSecret), std::string::npos);
        // Its note counts the bytes hidden of the text as given, the note brought with them.
        const std::size_t at = shown->rfind("…<unscanned, ");
        ASSERT_NE(at, std::string::npos);
        const std::size_t hidden = std::stoull(shown->substr(at + std::string("…<unscanned, ").size()));
        EXPECT_GT(hidden, note.size() + 20);
        EXPECT_LT(hidden, noted.size());
        redaction::Scanner again(*shown, false, 0, std::chrono::steady_clock::time_point::max(), 4);
        EXPECT_FALSE(again.run());
        // At the scan's own steps, read whole.
        const std::string whole = "token=" + std::string(kSecret) + note;
        const std::string once = redactingSecrets(whole);
        EXPECT_EQ(once, "token=Zq7…<redacted, 12 chars>" + note);
        EXPECT_EQ(redactingSecrets(once), once);
    }
}

// A deadline stops a scan wherever it is: at the first check after it
// passed, kStepsBetweenChecks into the scan (and the rest of the read that
// crossed it), whatever the text's shape. A text of an entry
// whose scan passes it is left out whole, with a note of how much; one
// whose scan ends before that check is redacted as ever.
TEST(Redaction, AScanStopsAtItsDeadlineWhereverItIs) {
    const auto passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    for (const HostileShape& shape : kHostileShapes) {
        SCOPED_TRACE(shape.name);
        const std::string text = shape.make(4u << 20);
        redaction::Scanner scanner(text, false, 0, passed);
        bool stopped = false;
        try {
            scanner.run();
        } catch (const redaction::Scanner::OutOfTime&) {
            stopped = true;
        }
        // A scan that ends before its first check never reads the clock.
        EXPECT_EQ(stopped, scanner.steps() >= redaction::Scanner::kStepsBetweenChecks) << scanner.steps();
        // Stopped at that check: no more than one read past it.
        EXPECT_LE(scanner.steps(), redaction::Scanner::kStepsBetweenChecks + text.size());
        EXPECT_FALSE(scanner.ranOut());
    }
    LogEntry entry;
    entry.module = "password=" + std::string(kSecret);
    entry.text = repeated(48u << 20, R"({\"token\":\")");
    const std::size_t size = entry.text.size();
    EXPECT_EQ(redactSecrets(entry, passed), 1u);
    EXPECT_EQ(entry.module, "password=Zq7…<redacted, 12 chars>");
    EXPECT_EQ(entry.text, "<left out: not scanned for secrets before exit, " + std::to_string(size) + " bytes>");
}

class RedactionStore : public testing::LogTest {};

// Whatever a call site logs, the store keeps no secret whole: not the text,
// not the user info, not the error info, and not the database file.
TEST_F(RedactionStore, TheStoreKeepsNoSecretWhole) {
    const Logger logger("com.example.redaction");
    const std::string secret = kSecret;
    logger.error(
        "Failed device refresh attempt. psk=" + secret,
        Dictionary{
            {"request", "curl -X GET 'https://h.example/d?page=0'  -H \"X-Quillon-HMAC-Digest: " + secret + "\" -v"},
            {"response", "    ·Headers:\tServer: t\n\nJSON:\n{\n  \"token\" : \"" + secret + "\"\n}"},
            {"pin", 48213597},
            {"nested", Dictionary{{"Authorization", "Bearer " + secret}, {"items", 3}}},
            {"tokens", bedrock::Array{Value(secret)}},
            {"password", Dictionary{{"value", secret}}},
            {"keyboardLayout", "de"},
            {"sourceURL", "https://ann:" + secret + "@h.example/v.mp4"},
            {"payload", bytes("ssid=Shop&password=" + secret)},
            {"usage",
             Dictionary{{"tokens_used", 512}, {"max_tokens", 4096}, {"input_tokens", 12}, {"token_count", 3}}}});
    logger.info("Press any key to continue", Dictionary{{"pinned", "yes"}});

    const std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 2u);
    const LogEntry& entry = entries[0];
    EXPECT_EQ(entry.text, "Failed device refresh attempt. psk=Zq7…<redacted, 12 chars>");
    ASSERT_TRUE(entry.userInfo);
    EXPECT_EQ(*entry.userInfo->find("request")->asText(),
              "curl -X GET 'https://h.example/d?page=0'  -H \"X-Quillon-HMAC-Digest: Zq7…<redacted, 12 chars>\" -v");
    EXPECT_NE(entry.userInfo->find("response")->asText()->find("\"token\" : \"Zq7…<redacted, 12 chars>\""),
              std::string::npos);
    EXPECT_EQ(*entry.userInfo->find("pin"), Value("48…<redacted, 8 chars>"));
    EXPECT_EQ(*entry.userInfo->find("nested"),
              Value(Dictionary{{"Authorization", "Bear…<redacted, 19 chars>"}, {"items", 3}}));
    EXPECT_EQ(*entry.userInfo->find("tokens"), Value("…<redacted, 1 items>"));
    EXPECT_EQ(*entry.userInfo->find("password"), Value("…<redacted, 1 items>"));
    EXPECT_EQ(*entry.userInfo->find("keyboardLayout"), Value("de"));
    EXPECT_EQ(*entry.userInfo->find("sourceURL"), Value("https://ann:***@h.example/v.mp4"));
    // Bytes are scanned as text before they are kept (as Base64); counters stay numbers.
    const std::string* payload = entry.userInfo->find("payload")->asText();
    ASSERT_TRUE(payload);
    EXPECT_EQ(bedrock::base64::decode(*payload), bytes("ssid=Shop&password=Zq7…<redacted, 12 chars>"));
    EXPECT_EQ(bedrock::json::serialize(*entry.userInfo->find("usage")),
              R"({"tokens_used":512,"max_tokens":4096,"input_tokens":12,"token_count":3})");
    EXPECT_EQ(entries[1].text, "Press any key to continue");
    EXPECT_EQ(entries[1].userInfo, (Dictionary{{"pinned", "yes"}}));

    std::ifstream file(database(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("Failed device refresh attempt."), std::string::npos);
    EXPECT_EQ(bytes.find(secret), std::string::npos);
    EXPECT_EQ(bytes.find("48213597"), std::string::npos);
}

// Every text of an entry is redacted as it is stored, whoever set it (a
// validator may change any of them), so what reads the log reads no secret.
TEST_F(RedactionStore, EveryTextOfAnEntryIsRedactedAsItIsStored) {
    const std::string planted = std::string("psk=") + kSecret;
    using Plant = void (*)(LogEntry&, const std::string&);
    const std::pair<const char*, Plant> fields[] = {
        {"identifier", [](LogEntry& entry, const std::string& text) { entry.identifier = text; }},
        {"module", [](LogEntry& entry, const std::string& text) { entry.module = text; }},
        {"category", [](LogEntry& entry, const std::string& text) { entry.category = LogCategory{text}; }},
        {"file", [](LogEntry& entry, const std::string& text) { entry.file = text; }},
        {"function", [](LogEntry& entry, const std::string& text) { entry.function = text; }},
        {"thread", [](LogEntry& entry, const std::string& text) { entry.thread = text; }},
        {"stackTrace", [](LogEntry& entry, const std::string& text) { entry.stackTrace = text; }},
    };
    for (const auto& [name, plant] : fields) {
        const Logger logger("com.example.redaction", [&, plant = plant](LogEntry& entry) {
            plant(entry, planted);
            return true;
        });
        logger.info(std::string("planted in ") + name);
    }

    const std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), std::size(fields));
    for (const LogEntry& entry : entries) {
        SCOPED_TRACE(entry.text);
        const std::string texts = entry.identifier + "|" + entry.module + "|" +
                                  (entry.category ? entry.category->name : "") + "|" + entry.file + "|" +
                                  entry.function + "|" + entry.thread + "|" + entry.stackTrace;
        EXPECT_EQ(texts.find(kSecret), std::string::npos) << texts;
        EXPECT_NE(texts.find("psk=Zq7…<redacted, 12 chars>"), std::string::npos) << texts;
    }
    std::ifstream file(database(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(kSecret), std::string::npos);
}

// Each shape of secret the scan knows, as a text would hold it.
const struct CutShape {
    const char* name;
    std::string text;
} kCutShapes[] = {
    {"address", "https://ann:Zq7Wx9Lm2Np4@h.example/v.mp4"},
    {"private key",
     "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n"
     "MzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvu\nNMoSfm76oqFvAp8Gy0iz5sxjZmSnXyCdPEovGhLa\n"
     "-----END PRIVATE KEY-----"},
    {"JSON number", R"({"pin":48213597,"n":1})"},
    {"JSON text", R"({"token": "Zq7Wx9Lm2Np4"})"},
    {"escaped JSON", R"({\"passphrase\":\"Zq7Wx9Lm2Np4\"})"},
    {"query", "GET /p?access_token=Zq7Wx9Lm2Np4&page=2"},
    {"header", "X-Quillon-HMAC-Digest: Zq7Wx9Lm2Np4="},
    {"bearer", "sent Bearer Zq7Wx9Lm2Np4 to h"},
    {"web token", "t eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJlWnE3V3g5 t"},
    {"supplicant", R"(SET_NETWORK 0 psk "Zq7 Wx9 Lm2Np4")"},
    {"property list", "<key>password</key><string>Zq7Wx9Lm2Np4</string>"},
    {"element", "<password>Zq7Wx9Lm2Np4</password>"},
    {"kept sentence", "token: expired Zq7Wx9Lm2Np4"},
    {"kept state", "PIN: wrong, 2 tries left; password: Zq7Wx9Lm2Np4"},
    {"encoded query", "next=%2F%3Fpassword%3DZq7Wx9Lm2Np4%26a%3Db"},
    {"form field", "user[password]=Zq7Wx9Lm2Np4&x=1"},
    {"single quotes", "{'pin': '48213597'}"},
    {"JSON array", R"({"tokens":["Zq7Wx9Lm2Np4","Ab3Cd4Ef5Gh6"]})"},
    {"digest header", R"(Authorization: Digest username="ann", response="Zq7Wx9Lm2Np4")"},
    {"arrow", "secret => Zq7Wx9Lm2Np4"},
};

// Whether `kept` is `whole` up to where they part, then one value hidden
// that runs to the end: a value kept whole that the cut shortened.
bool hidesAValueTheCutShortened(std::string_view kept, std::string_view whole) {
    const std::size_t same = std::mismatch(kept.begin(), kept.end(), whole.begin(), whole.end()).first - kept.begin();
    const std::size_t mark = kept.find("…<redacted, ", same > 4 ? same - 4 : 0);
    return mark != std::string_view::npos && mark <= same + 4 && kept.ends_with(" chars>") &&
           kept.find('>', mark) == kept.size() - 1;
}

// A secret across the bound of a text is hidden as it would be whole: what
// the log keeps of the text is the start of the whole text redacted (where
// the cut shortens a value kept whole, that value hidden), then the note of
// the cut, which never counts into a value's shown part.
TEST_F(RedactionStore, ASecretAcrossTheBoundIsHiddenAsItWouldBeWhole) {
    const std::size_t bound = Logger::maximumTextBytes;
    const Logger logger("com.example.cut");
    std::vector<std::pair<std::string, std::string>> logged;  // what each shape's text is, redacted whole
    std::vector<std::size_t> lengths;                         // and the shape's length
    for (const CutShape& shape : kCutShapes) {
        const std::size_t length = shape.text.size();
        std::set<std::size_t> offsets;  // where in the shape the bound falls
        for (std::size_t k = 0; k < length; k += std::max<std::size_t>(1, length / 16)) offsets.insert(k);
        for (std::size_t k = 0; k < std::min<std::size_t>(length, 6); ++k) offsets.insert({k, length - 1 - k});
        for (std::size_t k : offsets) {
            const std::string text =
                std::string(bound - k - 1, '.') + "\n" + shape.text + "\n" + std::string(20'000, '.');
            const std::string field = std::string(shape.name) + " at " + std::to_string(k);
            logger.info(text, Dictionary{{"field", text}});
            logged.emplace_back(field, redactingSecrets(text));
            lengths.push_back(shape.text.size());
            // Texts this long fill the queue's bytes in a few hundred entries.
            if (logged.size() % 100 == 0) Logger::flush();
        }
    }

    const std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), logged.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(logged[i].first);
        const std::size_t length = lengths[i];
        for (const std::string* kept : {&entries[i].text, entries[i].userInfo->find("field")->asText()}) {
            const std::size_t note = kept->rfind("…<cut, ");
            ASSERT_NE(note, std::string::npos);
            EXPECT_LE(note, bound);
            if (!hidesAValueTheCutShortened(kept->substr(0, note), logged[i].second)) {
                EXPECT_EQ(kept->substr(0, note), logged[i].second.substr(0, note))
                    << kept->substr(bound - 200, note - bound + 200)
                    << "\nwhole: " << logged[i].second.substr(bound - 200, 400);
            }
            EXPECT_EQ(redactingSecrets(*kept), *kept);
            // The bytes cut: the tail, and no more than the shape besides.
            const std::size_t cut = std::stoul(kept->substr(note + std::string_view("…<cut, ").size()));
            EXPECT_GE(cut, 20'000u - 400);
            EXPECT_LE(cut, length + 20'001);
        }
    }
}

// A text the logger cut, then shrunk under the bound by a long value hidden
// before the cut: what is kept of it ends in the cut note, and a value that
// ran to the cut is hidden, even one that would be kept whole.
TEST_F(RedactionStore, AKeptValueCutByTheLoggerIsHidden) {
    const std::size_t cutAt = Logger::maximumTextBytes + Logger::scanMarginBytes;
    const std::string tails[] = {"token: expired AbCdEfG", "PIN: wrong 48", "password: wrong",
                                 "Authorization: none Basic dXNlcjp"};
    const Logger logger("com.example.cut");
    for (const std::string& tail : tails) {
        std::string text = "password=" + std::string(30'000, 'x') + "\n";
        text += std::string(cutAt - text.size() - tail.size() - 1, '.') + "\n" + tail + "HiJkLmNoPq1234";
        logger.info(text);
    }
    const std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), std::size(tails));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(tails[i]);
        const std::string& kept = entries[i].text;
        EXPECT_LT(kept.size(), Logger::maximumTextBytes);
        EXPECT_TRUE(kept.ends_with("…<cut, 14 bytes>")) << kept.substr(kept.size() - 80);
        const std::string_view value = std::string_view(tails[i]).substr(tails[i].find(": ") + 2);
        EXPECT_EQ(kept.find(value), std::string::npos) << kept.substr(kept.size() - 80);
    }
}

// A secret longer than the margin, from before the bound to past where the
// logger first cuts the text: none of it shows beyond a redacted prefix.
TEST_F(RedactionStore, ASecretPastTheMarginIsHiddenToo) {
    const std::size_t bound = Logger::maximumTextBytes;
    std::string secret;
    for (std::uint32_t state = 7; secret.size() < Logger::scanMarginBytes + 4096;) {
        state = state * 1103515245u + 12345u;
        secret += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"[(state >> 16) % 62];
    }
    std::string keyLines;
    for (std::size_t at = 0; at < secret.size(); at += 64) keyLines += secret.substr(at, 64) + "\n";
    const std::pair<const char*, std::string> shapes[] = {
        {"address", "https://ann:" + secret + "@h.example/"},
        {"private key", "-----BEGIN PRIVATE KEY-----\n" + keyLines + "-----END PRIVATE KEY-----"},
        {"bearer", "Bearer " + secret},
        {"web token", "eyJhbGciOiJIUzI1NiJ9." + secret + ".c2ln"},
        {"query", "password=" + secret},
        {"header", "X-Signature: " + secret},
        {"supplicant", "SET_NETWORK 0 psk \"" + secret + "\""},
        {"JSON", R"({"token": ")" + secret + "\"}"},
    };
    const Logger logger("com.example.cut");
    for (const auto& [name, shape] : shapes) logger.info(std::string(bound - 1000, '.') + "\n" + shape);

    const std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), std::size(shapes));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(shapes[i].first);
        EXPECT_NE(entries[i].text.find("…<cut, "), std::string::npos);
        // A redacted value shows at most its first four characters.
        for (std::size_t at = 1; at + 5 <= secret.size(); at += 3)
            ASSERT_EQ(entries[i].text.find(secret.substr(at, 5)), std::string::npos)
                << entries[i].text.substr(bound - 1100);
    }
}

// The longest run of `secret`'s characters that `text` holds.
std::size_t longestRunOf(std::string_view secret, std::string_view text) {
    for (std::size_t length = secret.size(); length > 0; --length)
        for (std::size_t at = 0; at + length <= secret.size(); ++at)
            if (text.find(secret.substr(at, length)) != std::string_view::npos) return length;
    return 0;
}

// A secret across any cut is hidden as it would be in the whole text, by
// every reader: each shape's secret moved across each bound a byte at a
// time (a text's bound, where the store cuts it; a text's cut, where the
// logger does; and the entry's bound, where the logger cuts the text that
// crosses it with no margin), logged and read back from the store. No more
// of it shows than a redacted value's prefix, and a second pass changes
// nothing.
TEST_F(RedactionStore, ASecretAcrossAnyCutIsHiddenByEveryReader) {
    const std::string secret = "Zq7Wx9Lm2Np4Rt6Y";
    constexpr std::size_t kShownAtMost = 4;  // a redacted value's prefix
    const std::pair<const char*, const char*> shapes[] = {
        {"<wsse:Password><![CDATA[", "]]></wsse:Password>"},
        {"<password><value>", "</value></password>"},
        {"<password type=\"text\">\n<value>", "</value></password>"},
        {R"(SET_NETWORK 0 psk "correct "horse" )", "\""},
        {R"({"cmd":"SET_NETWORK 0 psk \"correct \"horse\" )", R"(\""})"},
        {R"(SET_NETWORK 0 psk ")", "\""},
        {"<password>", "</password>"},
        {R"({"xml":"<password\ttype=\"text\">)", R"(</password>"})"},
        {R"({"token": ")", "\"}"},
        {"GET /p?access_token=", "&page=2"},
        {"X-Signature: ", ""},
        {"token: expired ", " again"},
        {"HMAC: failed for k3Y@", "!x"},
        {"https://ann:", "@h.example/v.mp4"},
        {"sent Bearer ", " to h"},
    };
    const Logger logger("com.example.cut");
    // The entry's bound falls in its last user-info text, after this much of it.
    Dictionary padding;
    for (int i = 0; i < 8; ++i) padding.set("a" + std::to_string(i), std::string(60'000, '.'));
    const auto logAtTheEntrysBound = [&](std::string last) {
        Dictionary info = padding;
        info.set("z", std::move(last));
        logger.info("bound", info);
    };
    logAtTheEntrysBound(std::string(60'000, '.'));
    const std::vector<LogEntry> probe = Logger::entries();
    ASSERT_EQ(probe.size(), 1u);
    const std::size_t entryBound = probe[0].userInfo->find("z")->asText()->find("…<cut, ");
    ASSERT_LT(entryBound, Logger::maximumTextBytes);
    ASSERT_GT(entryBound, 1000u);

    const std::size_t bounds[] = {Logger::maximumTextBytes, Logger::maximumTextBytes + Logger::scanMarginBytes,
                                  entryBound};
    std::vector<std::string> logged;
    for (const std::size_t bound : bounds) {
        for (const auto& [head, tail] : shapes) {
            for (std::size_t into = 0; into <= secret.size(); ++into) {
                // The bound `into` characters into the secret.
                const std::string shape = head + secret + tail;
                const std::size_t start = bound - into - std::string_view(head).size();
                const std::string text = std::string(start - 1, '.') + "\n" + shape + "\n" + std::string(20'000, '.');
                logged.push_back(head + std::string("… at ") + std::to_string(bound) + ", " + std::to_string(into) +
                                 " in");
                if (bound == entryBound)
                    logAtTheEntrysBound(text);
                else
                    logger.info(text);
                if (logged.size() % 40 == 0) Logger::flush();
            }
        }
    }

    std::size_t i = 0;
    Logger::eachEntry([&](LogEntry&& entry) {
        if (i++ == 0) return;  // the probe
        ASSERT_LE(i - 1, logged.size());
        SCOPED_TRACE(logged[i - 2]);
        std::vector<std::string> texts{entry.text};
        if (entry.userInfo)
            for (const auto& [key, value] : *entry.userInfo)
                if (const std::string* text = value.asText()) texts.push_back(*text);
        for (const std::string& text : texts) {
            EXPECT_LE(longestRunOf(secret, text), kShownAtMost) << text.substr(text.size() - 300);
            EXPECT_EQ(redactingSecrets(text), text) << text.substr(text.size() - 300);
        }
    });
    EXPECT_EQ(i, logged.size() + 1);
}

// A shape begun in a word or value that is hidden is read to its own end
// also as the logger and the store keep the text: in the text, in the user
// info and in the database file, no secret shows.
TEST_F(RedactionStore, AShapeBegunInAHiddenWordIsReadToItsOwnEnd) {
    const Logger logger("com.example.held");
    for (const BegunInAHiddenWord& c : kShapesBegunInAHiddenWord) logger.info(c.text, Dictionary{{"field", c.text}});
    const std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), std::size(kShapesBegunInAHiddenWord));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BegunInAHiddenWord& c = kShapesBegunInAHiddenWord[i];
        SCOPED_TRACE(c.text);
        for (const std::string* kept : {&entries[i].text, entries[i].userInfo->find("field")->asText()}) {
            EXPECT_EQ(kept->find(c.secret), std::string::npos) << *kept;
            EXPECT_EQ(redactingSecrets(*kept), *kept);
        }
    }
    std::ifstream file(database(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const BegunInAHiddenWord& c : kShapesBegunInAHiddenWord) EXPECT_EQ(bytes.find(c.secret), std::string::npos);
}

// User-info and error-info keys are texts: a secret used as a key is
// hidden, and its value with it; two keys that read the same once hidden are
// both kept. Redacting the stored entry again changes nothing.
TEST_F(RedactionStore, KeysAreScannedAsTextsAre) {
    const Logger logger("com.example.keys", [](LogEntry& entry) {
        entry.errorInfo = Dictionary{{"token=Zq7Wx9Lm2Np4", "e"}, {"code", 7}};
        return true;
    });
    logger.info("keys", Dictionary{{"Authorization: Bearer Zq7Wx9Lm2Np4", "x"},
                                   {"password=Zq7Wx9Lm2Np4", "a"},
                                   {"password=Zq7Ab3Cd4Ef5", "b"},
                                   {"(2) password=Zq7…<redacted, 12 chars>", "c"},
                                   {"nested", Dictionary{{"sig=Zq7Wx9Lm2Np4 sent", 1}}},
                                   {"items", 3}});

    const std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 1u);
    const LogEntry& entry = entries[0];
    EXPECT_EQ(bedrock::json::serialize(Value(*entry.userInfo)),
              R"({"Authorization: Bear…<redacted, 19 chars>":"…<redacted, 1 chars>",)"
              R"("password=Zq7…<redacted, 12 chars>":"…<redacted, 1 chars>",)"
              R"("(2) password=Zq7…<redacted, 12 chars>":"…<redacted, 1 chars>",)"
              R"("(2) (2) password=Zq7…<redacted, 12 chars>":"…<redacted, 1 chars>",)"
              R"("nested":{"sig=Zq7…<redacted, 12 chars> sent":1},"items":3})");
    EXPECT_EQ(bedrock::json::serialize(Value(*entry.errorInfo)),
              R"({"token=Zq7…<redacted, 12 chars>":"…<redacted, 1 chars>","code":7})");
    LogEntry again = entry;
    redactSecrets(again);
    EXPECT_EQ(again.userInfo, entry.userInfo);
    EXPECT_EQ(again.errorInfo, entry.errorInfo);

    std::ifstream file(database(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(kSecret), std::string::npos);
    EXPECT_EQ(bytes.find("Zq7Ab3Cd4Ef5"), std::string::npos);
}

// CPU time of the log's writer thread ("chronicle"), from the scheduler's
// statistics; nullopt where the kernel keeps none.
std::optional<double> writerSeconds() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "chronicle") continue;
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (schedstat >> nanoseconds) return nanoseconds * 1e-9;
    }
    return std::nullopt;
}

// The writer's CPU time to take the entry `log` logs, flushed.
template <typename Log>
double writerSecondsFor(Log log) {
    Logger::flush();
    const std::optional<double> before = writerSeconds();
    log();
    Logger::flush();
    const std::optional<double> after = writerSeconds();
    if (!before || !after) ADD_FAILURE() << "the writer's CPU time cannot be read";
    return before && after ? *after - *before : 0;
}

// A key of any length costs the writer a bounded time: it is cut as a text
// is, as it is logged; two keys cut to the same text are both kept.
TEST_F(RedactionStore, AKeyOfAnyLengthCostsABoundedTime) {
    if (!std::filesystem::exists("/proc/self/task/" + std::to_string(gettid()) + "/schedstat"))
        GTEST_SKIP() << "no scheduler statistics";
    const double slowdown = vitrine::testing::sanitizerSlowdown;
    const Logger logger("com.example.keys");
    logger.info("start");
    // A name of many parts, the slowest name to read.
    const std::string megabyte = repeated(1u << 20, "P_A_S_S_W_O_R_D_");
    const std::string four = repeated(4u << 20, "P_A_S_S_W_O_R_D_");
    std::string other = four;
    other.back() = 'x';
    double one = 0, whole = 0;
    for (int round = 0; round < 3; ++round) {
        one += writerSecondsFor([&] { logger.info("1 MiB", Dictionary{{megabyte, "x"}}); });
        whole += writerSecondsFor([&] { logger.info("4 MiB", Dictionary{{four, "x"}, {other, "y"}}); });
    }
    EXPECT_LT(whole / 3, 1.0 * slowdown);
    EXPECT_LT(whole, 3 * one + 0.05 * slowdown) << "1 MiB: " << one / 3 << " s, 4 MiB twice: " << whole / 3 << " s";

    const std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 7u);
    const Dictionary& info = *entries.back().userInfo;
    ASSERT_EQ(info.size(), 2u);
    const std::string& kept = info.begin()->first;
    const std::size_t note = kept.find("…<cut, ");
    ASSERT_NE(note, std::string::npos);
    EXPECT_LE(note, Logger::maximumTextBytes);
    EXPECT_EQ(kept.substr(note), "…<cut, " + std::to_string(four.size() - note) + " bytes>");
    // The second, cut to the same text as it was logged, is kept under "(2) ".
    const std::string& second = std::next(info.begin())->first;
    EXPECT_TRUE(second.starts_with("(2) " + kept.substr(0, 64)) && second.size() <= kept.size() + 4);
}

// The steps a scan takes over each text of a stored entry: its text, and
// each key and text of its user info, at any depth.
std::size_t stepsOver(const LogEntry& entry) {
    std::size_t steps = stepsTaken(entry.text);
    const std::function<void(const Value&)> visit = [&](const Value& value) {
        if (const std::string* text = value.asText()) {
            steps += stepsTaken(*text);
        } else if (const bedrock::Array* array = value.asArray()) {
            for (const Value& element : *array) visit(element);
        } else if (const Dictionary* dictionary = value.asDictionary()) {
            for (const auto& [key, member] : *dictionary) {
                steps += stepsTaken(key);
                visit(member);
            }
        }
    };
    if (entry.userInfo) visit(Value(*entry.userInfo));
    return steps;
}

// The longest one entry holds the log's writer: an entry logged with far
// more than it may hold (64 texts at the cut's length) is cut as it is
// logged to Logger::maximumEntryBytes, and its texts take the scan no more
// steps than those of one that just fits, whatever their shape: plain text,
// many small texts or keys, and each hostile shape of the scan. Counted, not
// timed: a bounded number of steps a byte of an entry of bounded size.
TEST_F(RedactionStore, OneEntryHoldsTheWriterForABoundedNumberOfSteps) {
    const Logger logger("com.example.entry");
    const std::size_t textBytes = Logger::maximumTextBytes + Logger::scanMarginBytes;
    // Each shape as the entry's text, and `count` times in its user info.
    struct Shape {
        std::string name;
        std::function<std::string(std::size_t size)> make;
        bool asKeys = false;
    };
    std::vector<Shape> shapes = {
        {"plain", [](std::size_t n) { return repeated(n, "Catalog item 12 loaded from https://h.example/a.webm. "); }},
        {"name of many parts", [](std::size_t n) { return repeated(n - 2, "P_A_S_S_W_O_R_D_") + "=x"; }},
        {"keys of many parts", [](std::size_t n) { return repeated(n - 2, "P_A_S_S_W_O_R_D_") + "=x"; }, true},
        {"keys", [](std::size_t n) { return repeated(n, "token: expired "); }, true},
    };
    for (const HostileShape& shape : kHostileShapes) shapes.push_back({shape.name, shape.make});
    const auto userInfo = [&](const Shape& shape, std::size_t count) {
        Dictionary info;
        const std::string text = shape.make(textBytes);
        for (std::size_t i = 0; i < count; ++i) {
            if (shape.asKeys)
                info.set(std::to_string(i) + text, static_cast<int>(i));
            else
                info.set("part " + std::to_string(i), text);
        }
        return info;
    };
    const auto smallTexts = [](std::size_t count) {
        Dictionary info;
        info.set("texts", bedrock::Array(count * 8192, Value("ab")));
        for (std::size_t i = 0; i < count * 4096; ++i) info.set("key " + std::to_string(i), 1);
        return info;
    };
    // Each shape logged twice, one that fits and one of 64 texts, read back
    // a few shapes at a time (the log's room keeps only so many).
    std::vector<std::string> names;
    const auto check = [&] {
        const std::vector<LogEntry> entries = Logger::entries();
        ASSERT_GE(entries.size(), 2 * names.size());
        const std::size_t first = entries.size() - 2 * names.size();
        for (std::size_t k = 0; k < names.size(); ++k) {
            SCOPED_TRACE(names[k]);
            const std::size_t fits = stepsOver(entries[first + 2 * k]);
            const std::size_t whole = stepsOver(entries[first + 2 * k + 1]);
            EXPECT_LE(whole, fits + fits / 2) << "fits: " << fits << " steps, 64 texts: " << whole;
            EXPECT_LE(whole, kBoundedSteps * Logger::maximumEntryBytes);
        }
        names.clear();
    };
    const std::size_t fitting = Logger::maximumEntryBytes / textBytes - 1;
    const auto logged = [&](const std::string& name, const std::string& text, const Dictionary& fits,
                            const Dictionary& over) {
        names.push_back(name);
        logger.info(text, fits);
        logger.info(text, over);
        if (names.size() == 16) check();
    };
    logged("many small texts and keys", "small", smallTexts(fitting), smallTexts(64));
    for (const Shape& shape : shapes)
        logged(shape.name, shape.make(textBytes), userInfo(shape, fitting), userInfo(shape, 64));
    check();
}

}  // namespace
}  // namespace chronicle
