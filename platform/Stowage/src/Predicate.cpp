/*
 * Builds conditions as trees of constants, comparisons and AND, OR and NOT nodes, prints them, and
 * tests them against objects in memory. The same trees are turned into SQL by appendPredicate in
 * the store, and a fetch with unsaved changes uses both, so evaluate has to give the answers the
 * SQL gives, for absent values and empty compounds too.
 */
#include "Stowage/Predicate.hpp"

#include "Stowage/ManagedObject.hpp"
#include "ValueOrder.hpp"

namespace stowage {

Predicate Predicate::truePredicate() {
    // A predicate as first made is a constant that holds, so only the false one has to set
    // anything.
    return Predicate();
}

Predicate Predicate::falsePredicate() {
    Predicate predicate;
    predicate.constant_ = false;
    return predicate;
}

Predicate Predicate::compare(std::string key, Operator op, bedrock::Value value) {
    Predicate predicate;
    predicate.kind_ = Kind::comparison;
    predicate.key_ = std::move(key);
    predicate.op_ = op;
    predicate.value_ = std::move(value);
    return predicate;
}

Predicate Predicate::andPredicate(std::vector<Predicate> subpredicates) {
    Predicate predicate;
    predicate.kind_ = Kind::andCompound;
    predicate.subpredicates_ = std::move(subpredicates);
    return predicate;
}

Predicate Predicate::orPredicate(std::vector<Predicate> subpredicates) {
    Predicate predicate;
    predicate.kind_ = Kind::orCompound;
    predicate.subpredicates_ = std::move(subpredicates);
    return predicate;
}

Predicate Predicate::notPredicate(Predicate subpredicate) {
    Predicate predicate;
    predicate.kind_ = Kind::notCompound;
    predicate.subpredicates_.push_back(std::move(subpredicate));
    return predicate;
}

namespace {

const char* operatorText(Predicate::Operator op) {
    switch (op) {
        case Predicate::Operator::equal:
            return "==";
        case Predicate::Operator::notEqual:
            return "!=";
        case Predicate::Operator::less:
            return "<";
        case Predicate::Operator::lessOrEqual:
            return "<=";
        case Predicate::Operator::greater:
            return ">";
        case Predicate::Operator::greaterOrEqual:
            return ">=";
    }
    return "?";
}

}  // namespace

std::string Predicate::description() const {
    switch (kind_) {
        case Kind::constant:
            return constant_ ? "TRUEPREDICATE" : "FALSEPREDICATE";
        case Kind::comparison:
            return key_ + " " + operatorText(op_) + " " +
                   (value_.isNull() ? std::string("nil") : bedrock::describe(value_));
        case Kind::notCompound:
            return "NOT " + subpredicates_.front().description();
        case Kind::andCompound:
        case Kind::orCompound: {
            // Parentheses keep nested compounds apart: two null tests joined give (a == nil AND b
            // != nil), and an empty compound gives ().
            std::string text = "(";
            for (std::size_t i = 0; i < subpredicates_.size(); ++i) {
                if (i) text += kind_ == Kind::andCompound ? " AND " : " OR ";
                text += subpredicates_[i].description();
            }
            return text + ")";
        }
    }
    return {};
}

bool Predicate::evaluate(const ManagedObject& object) const {
    switch (kind_) {
        case Kind::constant:
            return constant_;
        case Kind::notCompound:
            return !subpredicates_.front().evaluate(object);
        case Kind::andCompound:
            // An empty AND is true and an empty OR false, matching the 1 and 0 written into the
            // SQL.
            for (const auto& sub : subpredicates_)
                if (!sub.evaluate(object)) return false;
            return true;
        case Kind::orCompound:
            for (const auto& sub : subpredicates_)
                if (sub.evaluate(object)) return true;
            return false;
        case Kind::comparison: {
            const bedrock::Value& actual = object.value(key_);
            // Null can only be equal or unequal to something; ordering against it is false
            // whatever the object holds.
            if (value_.isNull()) {
                if (op_ == Operator::equal) return actual.isNull();
                if (op_ == Operator::notEqual) return !actual.isNull();
                return false;
            }
            // An absent value differs from any given one and is neither below nor above it. So age
            // < 5 is false for an object without an age, and NOT around it is true.
            if (actual.isNull()) return op_ == Operator::notEqual;
            int order = detail::compareValues(actual, value_);
            // Only the sign of the result is used: negative means the object's value sorts first.
            switch (op_) {
                case Operator::equal:
                    return order == 0;
                case Operator::notEqual:
                    return order != 0;
                case Operator::less:
                    return order < 0;
                case Operator::lessOrEqual:
                    return order <= 0;
                case Operator::greater:
                    return order > 0;
                case Operator::greaterOrEqual:
                    return order >= 0;
            }
        }
    }
    return false;
}

}  // namespace stowage
