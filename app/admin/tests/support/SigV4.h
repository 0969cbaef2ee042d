/*
 * Recomputes the signature of a recorded HTTP request and compares it with the one in its
 * Authorization header. check parses the raw text into a Request, reads the scope, the signed
 * header names and the signature from that header, and passes the Request to signature. That
 * function rebuilds the canonical text and signs it with a key derived from the secret. Raw
 * digests travel between the helpers as bytes in a std::string until hex makes them printable. No
 * state is kept between calls.
 */
#pragma once

// An independent AWS Signature Version 4 calculation, for checking the requests the S3 client sends.
// Checked itself on AWS's published examples.

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport::sigv4
{
// Writes the high half of each byte first, so 0xaf becomes "af". The digits must be lower case,
// because signatures are compared as text.
inline std::string hex(const unsigned char* data, std::size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
    {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0f];
    }
    return text;
}

inline std::string sha256Hex(const std::string& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return hex(digest, sizeof digest);
}

// Returns the 32 raw bytes of the digest, not hex, so that the result can serve as the key of the
// next hmac call. The bytes may include zeros, which is why the length is passed on.
inline std::string hmac(const std::string& key, const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), digest, &length);
    return std::string(reinterpret_cast<char*>(digest), length);
}

struct Request
{
    std::string method;
    std::string path; // as sent: already percent-encoded
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers; // names in any case
};

inline std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

inline std::string trim(const std::string& text)
{
    // Only blanks are cut: "  a b " has its first other character at 2 and its last at 4, giving
    // the 3 characters "a b". Text of nothing but blanks gives an empty string.
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The signature of `request` over the headers named in `signedHeaders` (";"-separated, lower case).
inline std::string signature(const Request& request, const std::string& signedHeaders, const std::string& payloadHash,
                             const std::string& timestamp, const std::string& region, const std::string& secret)
{
    std::map<std::string, std::string> byName;
    for (const auto& [name, value] : request.headers)
        byName[lower(name)] = trim(value);
    std::ostringstream canonical;
    canonical << request.method << '\n' << request.path << '\n' << request.query << '\n';
    std::istringstream names(signedHeaders);
    // The lines follow the order of signedHeaders, not that of the request. A name the request
    // lacks adds a line with an empty value.
    for (std::string name; std::getline(names, name, ';');)
        canonical << name << ':' << byName[name] << '\n';
    // Each header line has already ended itself, so this first line break makes the empty line
    // that closes the header block.
    canonical << '\n' << signedHeaders << '\n' << payloadHash;

    const auto date = timestamp.substr(0, 8);
    const auto scope = date + "/" + region + "/s3/aws4_request";
    const auto toSign = "AWS4-HMAC-SHA256\n" + timestamp + "\n" + scope + "\n" + sha256Hex(canonical.str());
    // Runs from the innermost call outwards: date, region, service, terminator. The order must
    // match the parts of the scope, or the key differs.
    const auto key = hmac(hmac(hmac(hmac("AWS4" + secret, date), region), "s3"), "aws4_request");
    const auto mac = hmac(key, toSign);
    return hex(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
}

// Checks a raw HTTP request as a loopback server recorded it. Empty when its Authorization header carries
// the right signature for `secret`, else what is wrong.
inline std::string check(const std::string& raw, const std::string& secret, const std::string& region)
{
    // Without an empty line the search gives npos, and the whole text is taken as the head.
    const auto headEnd = raw.find("\r\n\r\n");
    std::istringstream head(raw.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    Request request;
    std::istringstream requestLine(line);
    std::string target;
    requestLine >> request.method >> target;
    const auto question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? "" : target.substr(question + 1);
    std::string authorization;
    while (std::getline(head, line))
    {
        // The last header line has no '\r' left, since the head was cut just before it, hence the
        // test.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        if (lower(line.substr(0, colon)) == "authorization")
            authorization = trim(line.substr(colon + 1));
    }
    // Reads the value after "name=" up to the next comma or blank, or to the end for the last
    // field; a missing field gives an empty string.
    const auto field = [&authorization](const std::string& name) {
        const auto at = authorization.find(name + "=");
        if (at == std::string::npos)
            return std::string();
        const auto start = at + name.size() + 1;
        return authorization.substr(start, authorization.find_first_of(", ", start) - start);
    };
    if (authorization.rfind("AWS4-HMAC-SHA256 ", 0) != 0)
        return "no SigV4 authorization: " + authorization;
    std::string timestamp, payloadHash;
    for (const auto& [name, value] : request.headers)
    {
        if (lower(name) == "x-amz-date")
            timestamp = value;
        if (lower(name) == "x-amz-content-sha256")
            payloadHash = value;
    }
    const auto credential = field("Credential");
    const auto expectedScope = timestamp.substr(0, 8) + "/" + region + "/s3/aws4_request";
    // Compares what follows the first slash, which leaves out the access key id. Without a slash,
    // npos + 1 wraps to 0 and the whole credential is compared.
    if (credential.substr(credential.find('/') + 1) != expectedScope)
        return "credential scope " + credential + " is not " + expectedScope;
    const auto expected = signature(request, field("SignedHeaders"), payloadHash, timestamp, region, secret);
    if (field("Signature") != expected)
        return "signature " + field("Signature") + " is not " + expected;
    return {};
}
} // namespace testsupport::sigv4
