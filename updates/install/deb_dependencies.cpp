#include "updates/install/deb_dependencies.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/text.h"

namespace dorvi::updates::install {

namespace {

struct Relation {
  std::string name;
  std::string architecture;  // the qualifier after ':'; empty when there is none
  std::string op;            // empty for an unversioned relation
  std::string version;
};

struct Installed {
  std::string name;
  std::string version;
  std::string architecture;
  std::string multi_arch;
  std::vector<Relation> provides;  // a versioned entry always has op "="
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = s.find(separator, at);
    parts.push_back(s.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// The field's text on one line: a relation may be broken over continuation lines.
std::string one_line(std::string_view text) {
  std::string out;
  for (char c : base::trim_ascii_space(text)) {
    if (!is_space(c))
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  return out;
}

// "name[:architecture] [(op version)]"; nullopt for anything else.
std::optional<Relation> parse_relation(std::string_view text) {
  text = base::trim_ascii_space(text);
  // The package name ends at the colon before an architecture; the architecture does not.
  enum class Part { package, architecture };
  const auto name_end = [&](std::size_t i, Part part) {
    while (i < text.size() && !is_space(text[i]) && text[i] != '(' &&
           !(part == Part::package && text[i] == ':'))
      ++i;
    return i;
  };
  Relation relation;
  std::size_t at = name_end(0, Part::package);
  relation.name = std::string(text.substr(0, at));
  if (relation.name.empty()) return std::nullopt;
  if (at < text.size() && text[at] == ':') {
    const std::size_t end = name_end(at + 1, Part::architecture);
    relation.architecture = std::string(text.substr(at + 1, end - at - 1));
    if (relation.architecture.empty()) return std::nullopt;
    at = end;
  }
  std::string_view rest = base::trim_ascii_space(text.substr(at));
  if (rest.empty()) return relation;
  if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return std::nullopt;
  rest = base::trim_ascii_space(rest.substr(1, rest.size() - 2));
  std::size_t op_end = 0;
  while (op_end < rest.size() &&
         (rest[op_end] == '<' || rest[op_end] == '=' || rest[op_end] == '>'))
    ++op_end;
  std::string_view op = rest.substr(0, op_end);
  // The old one-character forms mean "or equal".
  if (op == "<") op = "<=";
  if (op == ">") op = ">=";
  constexpr std::array<std::string_view, 5> kOps = {"<<", "<=", "=", ">=", ">>"};
  if (std::find(kOps.begin(), kOps.end(), op) == kOps.end()) return std::nullopt;
  const std::string_view version = base::trim_ascii_space(rest.substr(op_end));
  if (version.empty() ||
      std::any_of(version.begin(), version.end(), [](char c) { return is_space(c); }))
    return std::nullopt;
  relation.op = std::string(op);
  relation.version = std::string(version);
  return relation;
}

std::vector<Installed> configured_packages(const std::vector<DpkgPackage>& dpkg) {
  std::vector<Installed> found;
  for (const DpkgPackage& entry : dpkg) {
    if (!entry.configured()) continue;
    Installed package{.name = entry.name,
                      .version = entry.version,
                      .architecture = entry.architecture,
                      .multi_arch = entry.multi_arch,
                      .provides = {}};
    for (std::string_view provided_text : split(entry.provides, ',')) {
      auto provided = parse_relation(provided_text);
      if (!provided) continue;
      // Only "=" gives a virtual package a version; anything else provides it unversioned.
      if (provided->op != "=") {
        provided->op.clear();
        provided->version.clear();
      }
      package.provides.push_back(std::move(*provided));
    }
    found.push_back(std::move(package));
  }
  return found;
}

// dpkg's rule. Without a qualifier the dependency wants the depending package's own
// architecture, unless the installed package declares itself usable by any ("foreign");
// ":any" takes a package of any architecture that allows it. "all" stands for the
// machine's architecture, here that of the package being installed.
bool architecture_fits(const Installed& package, const Relation& relation,
                       std::string_view architecture) {
  const auto machine = [&](std::string_view a) { return a == "all" ? architecture : a; };
  if (relation.architecture.empty())
    return package.multi_arch == "foreign" ||
           machine(package.architecture) == machine(architecture);
  if (relation.architecture == "any") return package.multi_arch == "allowed";
  const std::string_view wanted =
      relation.architecture == "native" ? architecture : std::string_view(relation.architecture);
  return machine(package.architecture) == machine(wanted);
}

bool satisfied(const Relation& relation, const std::vector<Installed>& packages,
               std::string_view architecture, const VersionTest& version_test) {
  const auto version_fits = [&](const std::string& version) {
    return relation.op.empty() ||
           (!version.empty() && version_test(version, relation.op, relation.version));
  };
  for (const Installed& package : packages) {
    if (!architecture_fits(package, relation, architecture)) continue;
    if (package.name == relation.name && version_fits(package.version)) return true;
    for (const Relation& provided : package.provides)
      if (provided.name == relation.name && version_fits(provided.version)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> unmet_dependencies(std::string_view field,
                                            const std::vector<DpkgPackage>& installed,
                                            std::string_view architecture,
                                            const VersionTest& version_test) {
  std::vector<std::string> unmet;
  if (base::trim_ascii_space(field).empty()) return unmet;
  const std::vector<Installed> packages = configured_packages(installed);
  for (std::string_view group : split(field, ',')) {
    if (base::trim_ascii_space(group).empty()) continue;
    bool met = false;
    for (std::string_view alternative : split(group, '|')) {
      const auto relation = parse_relation(alternative);
      if (relation && satisfied(*relation, packages, architecture, version_test)) {
        met = true;
        break;
      }
    }
    if (!met) unmet.push_back(one_line(group));
  }
  return unmet;
}

}  // namespace dorvi::updates::install
