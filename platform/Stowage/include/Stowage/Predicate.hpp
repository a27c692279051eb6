#pragma once
// Which objects a fetch selects: comparisons of an attribute with a value,
// joined by AND, OR and NOT. Evaluated in SQL (values always bound, never
// written into the statement) and in memory for unsaved objects, with the
// same result. Addresses compare as their text; a null value compares as
// "is nil".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"

namespace stowage {

class ManagedObject;

class Predicate {
public:
    enum class Operator { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };
    enum class Kind { constant, comparison, andCompound, orCompound, notCompound };

    static Predicate truePredicate();
    static Predicate falsePredicate();
    static Predicate compare(std::string key, Operator op, bedrock::Value value);
    static Predicate equal(std::string key, bedrock::Value value) {
        return compare(std::move(key), Operator::equal, std::move(value));
    }
    static Predicate andPredicate(std::vector<Predicate> subpredicates);
    static Predicate orPredicate(std::vector<Predicate> subpredicates);
    static Predicate notPredicate(Predicate subpredicate);

    Kind kind() const { return kind_; }
    const std::vector<Predicate>& subpredicates() const { return subpredicates_; }
    const std::string& key() const { return key_; }
    Operator op() const { return op_; }
    const bedrock::Value& value() const { return value_; }
    bool constantValue() const { return constant_; }

    // "sourceURL == \"https://a/b\"", "(a == 1 AND b == nil)", "TRUEPREDICATE".
    std::string description() const;
    bool evaluate(const ManagedObject& object) const;

private:
    Predicate() = default;

    Kind kind_ = Kind::constant;
    bool constant_ = true;
    std::string key_;
    Operator op_ = Operator::equal;
    bedrock::Value value_;
    std::vector<Predicate> subpredicates_;
};

struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

struct FetchRequest {
    explicit FetchRequest(std::string entityName) : entityName(std::move(entityName)) {}

    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;  // 0: no limit
};

}  // namespace stowage
