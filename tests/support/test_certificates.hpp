// Certificates made at test time: a CA, a server certificate it signs, and an unrelated
// CA, written as PEM files into a fresh temporary directory that goes with the object.
// Header-only, over OpenSSL.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vaskor::testing {

class TestCertificates {
 public:
  // `subject_alt_names` as OpenSSL writes them, e.g. "DNS:localhost" or
  // "DNS:localhost,IP:127.0.0.1".
  explicit TestCertificates(const std::string& subject_alt_names) {
    char pattern[] = "/tmp/vaskor-certs-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary directory");
    dir_ = pattern;
    std::filesystem::create_directory(dir_ / "trusted");
    std::filesystem::create_directory(dir_ / "other");

    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    X509* ca = make_certificate("vaskor test CA", ca_key, nullptr, ca_key, true, "");
    EVP_PKEY* other_key = EVP_EC_gen("P-256");
    X509* other = make_certificate("vaskor unrelated CA", other_key, nullptr, other_key, true, "");
    EVP_PKEY* server_key = EVP_EC_gen("P-256");
    X509* server = make_certificate("vaskor test server", server_key, ca, ca_key, false, subject_alt_names);

    write_cert(ca_file(), ca);
    write_cert(other_ca_file(), other);
    write_cert(cert_file(), server);
    FILE* out = std::fopen(key_file().c_str(), "w");
    PEM_write_PrivateKey(out, server_key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);

    X509_free(ca);
    X509_free(other);
    X509_free(server);
    EVP_PKEY_free(ca_key);
    EVP_PKEY_free(other_key);
    EVP_PKEY_free(server_key);
  }

  ~TestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  // The CA alone, in a directory of its own under a plain (not hashed) file name.
  std::string trusted_dir() const { return (dir_ / "trusted").string(); }
  std::string ca_file() const { return (dir_ / "trusted" / "ca.pem").string(); }
  std::string other_ca_file() const { return (dir_ / "other" / "other-ca.pem").string(); }
  std::string other_dir() const { return (dir_ / "other").string(); }
  std::string cert_file() const { return (dir_ / "server.pem").string(); }
  std::string key_file() const { return (dir_ / "server.key").string(); }

 private:
  static void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("bad certificate extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }

  static X509* make_certificate(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                                bool is_ca, const std::string& subject_alt_names) {
    static long serial = 1;
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    if (is_ca) {
      add_extension(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
      add_extension(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
      add_extension(cert, issuer, NID_subject_key_identifier, "hash");
    } else {
      add_extension(cert, issuer, NID_basic_constraints, "CA:FALSE");
      add_extension(cert, issuer, NID_ext_key_usage, "serverAuth");
      add_extension(cert, issuer, NID_subject_alt_name, subject_alt_names);
      add_extension(cert, issuer, NID_authority_key_identifier, "keyid");
    }
    X509_sign(cert, issuer_key, EVP_sha256());
    return cert;
  }

  static void write_cert(const std::string& path, X509* cert) {
    FILE* out = std::fopen(path.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
  }

  std::filesystem::path dir_;
};

}  // namespace vaskor::testing
