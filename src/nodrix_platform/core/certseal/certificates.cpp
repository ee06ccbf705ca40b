// sign_solver_cert and verify_solver_cert: a local HMAC-SHA256 over the
// canonical text of a solver's registration data.
#include "certseal.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/host.hpp"
#include "nodrix/jsontext.hpp"
#include "nodrix/mappings.hpp"

namespace certseal {

using nodrix::bound;
using nodrix::host_attr;

namespace {

constexpr const char *SCHEME = "hmac-sha256";

// Sorted keys, no blanks, pure ASCII, standard JSON only: one text per
// payload, so the stored text is what gets signed and checked, never a
// re-serialisation.
py::str canonical_json(py::handle payload) {
    return nodrix::sorted_json(payload, nodrix::JsonSpacing::compact, nodrix::JsonValues::strict);
}

py::object signature_of(py::handle key, py::handle payload) {
    return host_attr(host::hmac_new)(key, payload.attr("encode")("utf-8"), "sha256").attr("hexdigest")();
}

py::dict sign_solver_cert(py::handle m, py::handle alias, py::handle image, py::handle image_digest, py::handle scope) {
    nodrix::arg_str(alias, "alias");
    nodrix::arg_str(image, "image");
    nodrix::arg_str(image_digest, "image_digest");
    py::object given_scope = nodrix::arg_dict_or_none(scope, "scope");

    py::dict registration;
    registration["alias"] = alias;
    registration["image"] = image;
    registration["image_digest"] = image_digest;
    registration["registered_at"] = py::int_(host_attr(host::time_time)());
    registration["scope"] = py::bool_(given_scope) ? given_scope : py::dict();
    py::object payload = canonical_json(registration);

    py::object key = bound(m, "_load_or_create_secret")();
    py::dict cert;
    cert["payload"] = payload;
    cert["signature"] = signature_of(key, payload);
    cert["scheme"] = SCHEME;
    return cert;
}

// Only the alias ties a certificate to its entry, so an entry whose image or
// scope is edited later keeps its word.
py::str verify_solver_cert(py::handle m, py::handle record) {
    py::dict entry = nodrix::arg_dict(record, "record");
    // Solvers shipped with the platform carry no certificate.
    if (nodrix::lookup(entry, "tier").equal(py::str("builtin"))) return py::str("builtin");
    py::object cert = nodrix::lookup(entry, "cert");
    if (!py::bool_(cert) || !py::isinstance<py::dict>(cert)) return py::str("missing");

    py::object payload = nodrix::get_or(cert, "payload", py::str(""));
    py::object signature = nodrix::get_or(cert, "signature", py::str(""));
    py::object scheme = nodrix::get_or(cert, "scheme", py::str(""));
    if (!scheme.equal(py::str(SCHEME)) || !py::bool_(payload) || !py::bool_(signature)) return py::str("unverified");

    py::object expected;
    try {
        expected = signature_of(bound(m, "_load_or_create_secret")(), payload);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_Exception)) throw;
        return py::str("unverified");
    }
    if (!host_attr(host::hmac_compare_digest)(signature, expected).cast<bool>()) return py::str("unverified");

    py::object registration;
    try {
        registration = host_attr(host::json_loads)(payload);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_ValueError)) throw;
        return py::str("unverified");
    }
    if (!nodrix::lookup(registration, "alias").equal(nodrix::lookup(entry, "alias"))) return py::str("unverified");
    return py::str("verified");
}

}  // namespace

void register_certificates(py::module_ &m) {
    nodrix::def_on_module(m, "sign_solver_cert", &sign_solver_cert, py::arg("alias"), py::arg("image"),
                          py::arg("image_digest"), py::arg("scope") = py::none(),
                          "A certificate {\"payload\", \"signature\", \"scheme\"} for a solver registered now: the "
                          "canonical JSON of its alias, image, digest, registration time and scope, signed with the "
                          "local key.");
    nodrix::def_on_module(m, "verify_solver_cert", &verify_solver_cert, py::arg("record"),
                          "The origin of a solver registry entry: \"builtin\", \"missing\", \"unverified\" or "
                          "\"verified\".");
}

}  // namespace certseal
