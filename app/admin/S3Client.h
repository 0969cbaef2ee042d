#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// A small S3 client over libcurl: HEAD and streamed PUT of single objects in one bucket, signed with AWS
// Signature Version 4 by libcurl. Addresses https://BUCKET.s3.REGION.amazonaws.com/KEY; TLS verification
// is always on (the extra CA of VA_CA_FILE is trusted as well). The keys are handed to libcurl's signer
// only and never appear in an error text.
//
// For tests, VA_S3_CONNECT_TO ("HOST:PORT") sends the connection for the bucket's host to another address
// while URL, Host header, TLS server name and signature stay those of the real endpoint: the certificate
// must still be valid for the bucket's host name.
class S3Client
{
public:
    struct ObjectInfo
    {
        std::string eTag; // as the server sent it, quotes included
        std::uint64_t contentLength = 0;
    };

    S3Client(std::string accessKey, std::string secretKey, std::string bucket, std::string region);

    // The object's ETag and length; nothing when it does not exist or cannot be read (no access, network).
    std::optional<ObjectInfo> head(const std::string& key) const;
    // Sends the file's content as the object, reading it piece by piece. Nothing on success, else the
    // server's error message (or libcurl's description of the failure).
    std::optional<std::string> put(const std::string& key, const std::string& localFile) const;

    std::string objectUrl(const std::string& key) const;
    // Each "/"-separated segment percent-encoded once; only RFC 3986's unreserved characters stay as they are.
    static std::string encodeKey(const std::string& key);
    // The text of the first <Message> element of an S3 error document, entities decoded; empty without one.
    static std::string errorMessage(const std::string& xml);

private:
    std::string withoutSecrets(std::string text) const;

    std::string accessKey;
    std::string secretKey;
    std::string bucket;
    std::string region;
    std::string host;
    std::string connectTo;
};
