// The variable map, the expression classes and the level-reduction parser of template conditions.
#include "engine/gl/shader_expression.h"

#include "general/assertion.h"
#include "general/system.h"
#include "string/convert.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace Engine::GLShader {

// ---- variable map ------------------------------------------------------------------------------------

Template::VariableMap::VariableMap()
{
    // Starting from reset gives a new map its two fixed names and sets changed, so the first
    // updateConfigurations call does not skip its work.
    reset();
}

Template::VariableMap::~VariableMap()
{
    // During termination the attached configurations are left untouched. Otherwise each loses its
    // pointer to this map, which would dangle once the map is gone.
    if (System::terminating)
        return;
    for (UserConfiguration* user : attached)
        user->map = nullptr;
}

// Puts the map back to its two fixed names. A VariableExpression keeps the index it got at parse
// time, so trees parsed before a reset may no longer agree with the indices handed out after it.
void Template::VariableMap::reset()
{
    table.clear();
    table.set("fog", 1);
    table.set("lighting", 2);
    changed = true;
}

// Returns the index of a name and adds the name if it is new. Only an addition sets changed, so
// asking for a known name causes no update of the configurations.
unsigned Template::VariableMap::define(const StringTemplate<char>& name)
{
    unsigned index = 0;
    if (table.query(name, index))
        return index;
    // Indices start at 1 and follow the entry count: with only fog (1) and lighting (2) in the
    // table, the next new name gets 3. VariableExpression::evaluate subtracts the 1 again.
    index = table.count() + 1;
    table.set(name, index);
    changed = true;
    return index;
}

// Passes the map to the attached configurations again, but only if define or reset has altered it
// since the last call. The flag is cleared after the loop, once all of them have been handled.
void Template::VariableMap::updateConfigurations()
{
    if (!changed)
        return;
    for (UserConfiguration* user : attached)
        UserConfiguration::setMap(user, this, true);
    changed = false;
}

// ---- expressions -------------------------------------------------------------------------------------

namespace {

// A missing operand prints as NULL, so toString also works on the incomplete trees that
// parseCondition quotes in its error text.
StringTemplate<char> operandText(const std::unique_ptr<Template::Expression>& node)
{
    return node ? node->toString() : StringTemplate<char>("NULL");
}

// Sums, differences and products wrap instead of overflowing.
int wrapped(std::uint32_t value)
{
    // The arithmetic is done unsigned because signed overflow is undefined in C++. For example,
    // 2147483647 + 1 gives 0x80000000, which reads back as -2147483648.
    return static_cast<int>(value);
}

} // namespace

StringTemplate<char> Template::BinaryExpression::toString() const
{
    return "<" + operandText(first) + ", " + operandText(second) + ">";
}

// Takes ownership of the node. The result true tells the parser to drop the node from its list,
// and it holds for null too, which leaves the operand missing until validate rejects the tree.
bool Template::BinaryExpression::setFirst(Expression* node)
{
    first.reset(node);
    return true;
}

bool Template::BinaryExpression::setSecond(Expression* node)
{
    second.reset(node);
    return true;
}

// Checks the whole subtree. The evaluate methods of the binary operators use both operands without
// a null test, so a tree has to pass this before it is evaluated.
bool Template::BinaryExpression::validate() const
{
    return first && second && first->validate() && second->validate();
}

// Evaluates the left operand, then the right, and combines them as a and b. Both are computed in
// every case, unlike in AndExpression and OrExpression, which may stop after the first.
#define VESTREL_EVALUATE(Name, formula)                                                                      \
    int Template::Name::evaluate(const IntArray& values, unsigned lightType) const                           \
    {                                                                                                        \
        const int a = first->evaluate(values, lightType);                                                    \
        const int b = second->evaluate(values, lightType);                                                   \
        return formula;                                                                                      \
    }
VESTREL_EVALUATE(SumExpression, wrapped(std::uint32_t(a) + std::uint32_t(b)))
VESTREL_EVALUATE(DifferenceExpression, wrapped(std::uint32_t(a) - std::uint32_t(b)))
VESTREL_EVALUATE(ProductExpression, wrapped(std::uint32_t(a) * std::uint32_t(b)))
// A division by zero, and the one quotient that does not fit, give 0.
VESTREL_EVALUATE(QuotientExpression, b == 0 || (a == std::numeric_limits<int>::min() && b == -1) ? 0 : a / b)
VESTREL_EVALUATE(GreaterExpression, a > b ? 1 : 0)
VESTREL_EVALUATE(GreaterOrEqualExpression, a >= b ? 1 : 0)
VESTREL_EVALUATE(LessExpression, a < b ? 1 : 0)
VESTREL_EVALUATE(LessOrEqualExpression, a <= b ? 1 : 0)
VESTREL_EVALUATE(EqualExpression, a == b ? 1 : 0)
VESTREL_EVALUATE(NotEqualExpression, a != b ? 1 : 0)
#undef VESTREL_EVALUATE

int Template::AndExpression::evaluate(const IntArray& values, unsigned lightType) const
{
    // A zero on the left decides the result without the right side. The outcome is reduced to 0 or
    // 1, so 3 && 2 gives 1 and not one of the operand values.
    if (first->evaluate(values, lightType) == 0)
        return 0;
    return second->evaluate(values, lightType) != 0 ? 1 : 0;
}

int Template::OrExpression::evaluate(const IntArray& values, unsigned lightType) const
{
    // Any non-zero value on the left, negative ones included, decides the result as 1.
    if (first->evaluate(values, lightType) != 0)
        return 1;
    return second->evaluate(values, lightType) != 0 ? 1 : 0;
}

StringTemplate<char> Template::NegationExpression::toString() const
{
    return "!<" + operandText(inner) + ">";
}

int Template::NegationExpression::evaluate(const IntArray& values, unsigned lightType) const
{
    // validate rejects a negation without an operand. If one is evaluated all the same, the test
    // below makes it 0 rather than following a null pointer.
    VESTREL_ASSERT_NOT_NULL(inner);
    if (!inner)
        return 0;
    return inner->evaluate(values, lightType) == 0 ? 1 : 0;
}

// Negation has no left operand. Returning false makes the parser keep the left neighbour in its
// list, so in a && !b the && is still there to be reduced at its own level.
bool Template::NegationExpression::setFirst(Expression*)
{
    return false;
}

bool Template::NegationExpression::setSecond(Expression* node)
{
    inner.reset(node);
    return true;
}

bool Template::NegationExpression::validate() const
{
    return inner && inner->validate();
}

StringTemplate<char> Template::ConstantExpression::toString() const
{
    return "constant<" + StringTemplate<char>(value) + ">";
}

int Template::ConstantExpression::evaluate(const IntArray&, unsigned) const
{
    return value;
}

StringTemplate<char> Template::VariableExpression::toString() const
{
    return "variable<" + name + "@" + StringTemplate<char>(index) + ">";
}

int Template::VariableExpression::evaluate(const IntArray& values, unsigned) const
{
    // The index counts from 1. A variable beyond the end of the values reads as 0, and an index of
    // 0 would wrap to the largest unsigned number and read as 0 as well.
    return index - 1 < values.count() ? values[index - 1] : 0;
}

StringTemplate<char> Template::LightTypeExpression::toString() const
{
    return "light_type<" + StringTemplate<char>(type) + ">";
}

int Template::LightTypeExpression::evaluate(const IntArray&, unsigned lightType) const
{
    // A light name acts as a truth value: it is 1 while the given light type equals its own and 0
    // otherwise.
    return lightType == static_cast<unsigned>(type) ? 1 : 0;
}

// ---- parser ------------------------------------------------------------------------------------------

namespace {

// A token code has two parts: the low twelve bits give the kind and the top four the reduction
// level. For example, 0x5006 is kind 0x6, division, at level 0x5000.
constexpr unsigned kindMask = 0xFFF;
constexpr unsigned openGroup = 0x1;
constexpr unsigned closeGroup = 0x2;
constexpr unsigned separator = 0x10;
const char* const parseFailed = "Expression parsing failed";
constexpr int maximumGroupDepth = 256;

// Set up on first use and never changed afterwards.
const StringTokenizer& conditionTokenizer()
{
    static StringTokenizer tokenizer;
    // The initializer of this second static fills the tokenizer exactly once, and C++ makes that
    // initialization thread-safe. It must stay below the tokenizer, which it uses.
    static const bool ready = [] {
        struct TPattern
        {
            const char* text;
            int code;
        };
        // The level digit sets the binding, lowest first: negation, then && and ||, equality,
        // ordering, * and /, and last + and -. This differs from C: a > 1 && b groups as a > (1 &&
        // b), so comparisons joined by && need parentheses.
        static constexpr TPattern patterns[] = {
            {"(", 0x0001},  {")", 0x0002},  {"!", 0x100F},   {"&&", 0x2007}, {"||", 0x2008},
            {"==", 0x3009}, {"!=", 0x300A}, {">", 0x400B},   {"<", 0x400C},  {">=", 0x400D},
            {"<=", 0x400E}, {"*", 0x5005},  {"/", 0x5006},   {"+", 0x6003},  {"-", 0x6004},
            {" ", 0x0010},  {"  ", 0x0010}, {"   ", 0x0010}, {"\t", 0x0010},
        };
        for (const TPattern& pattern : patterns)
            tokenizer.addPattern(pattern.text, pattern.code);
        tokenizer.finalize();
        return true;
    }();
    (void)ready;
    return tokenizer;
}

// Builds an operator node that has no operands yet; Expression::parse fills them in during
// reduction. The caller passes kinds 0x3 to 0xF only, so the default case stands for 0xF, the
// negation.
Template::Expression* operatorNode(unsigned code)
{
    const unsigned level = code & 0xF000;
    switch (code & kindMask) {
    case 0x3:
        return new Template::SumExpression(level);
    case 0x4:
        return new Template::DifferenceExpression(level);
    case 0x5:
        return new Template::ProductExpression(level);
    case 0x6:
        return new Template::QuotientExpression(level);
    case 0x7:
        return new Template::AndExpression(level);
    case 0x8:
        return new Template::OrExpression(level);
    case 0x9:
        return new Template::EqualExpression(level);
    case 0xA:
        return new Template::NotEqualExpression(level);
    case 0xB:
        return new Template::GreaterExpression(level);
    case 0xC:
        return new Template::LessExpression(level);
    case 0xD:
        return new Template::GreaterOrEqualExpression(level);
    case 0xE:
        return new Template::LessOrEqualExpression(level);
    default:
        return new Template::NegationExpression(level);
    }
}

// Booleans first ("TOGGLE" is 1), then integers, then the light names, else a variable.
Template::Expression* operandNode(const StringTemplate<char>& word, Template::VariableMap& map)
{
    // The order of the tests matters: a word that converts to a boolean or an integer becomes a
    // constant and does not reach the variable map.
    bool flag = false;
    if (convert(word.c_str(), flag))
        return new Template::ConstantExpression(flag ? 1 : 0);
    int number = 0;
    if (convert(word.c_str(), number))
        return new Template::ConstantExpression(number);
    // The three light names are matched before variables, so a template variable of the same name
    // cannot be read in a condition.
    if (word == "omni")
        return new Template::LightTypeExpression(Light::Omni);
    if (word == "direct")
        return new Template::LightTypeExpression(Light::Direct);
    if (word == "spot")
        return new Template::LightTypeExpression(Light::Spot);
    // Parsing has a side effect here: an unknown name is added to the map and marks it as changed,
    // even if the condition fails to parse later on.
    return new Template::VariableExpression(word, map.define(word));
}

// The working list owns its nodes until the parse hands the one result out.
struct NodeList
{
    std::vector<Template::Expression*> nodes;
    // Frees what is left on the early returns of the parser. Nodes already taken as operands are
    // no longer in the list and go with their parent.
    ~NodeList()
    {
        for (Template::Expression* node : nodes)
            delete node;
    }
};

} // namespace

// Works in two passes. The first turns the tokens into a flat list of operands, empty operators
// and finished groups; the second lets the operators absorb their neighbours level by level until
// one node remains. An empty range, as from (), leaves no node and fails.
Template::Expression* Template::Expression::parse(const TokenList& tokens, unsigned first, unsigned end,
                                                  VariableMap& map, StringTemplate<char>& error)
{
    NodeList list;
    int depth = 0;
    unsigned groupStart = 0;
    for (unsigned i = first; i < end; ++i) {
        const TToken& token = tokens.begin()[i];
        const unsigned kind = token.type & kindMask;
        if (kind == openGroup) {
            // Only the outermost parenthesis marks a start; inner ones just change the depth and
            // are left to the recursive call. In ((a)+b) the group starts at token 1 and closes at
            // token 6, so the call gets tokens 1 to 5.
            if (depth == 0)
                groupStart = i + 1;
            ++depth;
        } else if (kind == closeGroup) {
            if (--depth < 0) {
                error = parseFailed;
                return nullptr;
            }
            if (depth == 0) {
                Expression* group = parse(tokens, groupStart, i, map, error);
                if (group == nullptr)
                    return nullptr;
                // The closing parenthesis has level 0, which turns the group into a plain operand.
                // With its operator's own level kept, the reduction below would treat the group as
                // an operator again and replace its operands.
                group->level = token.type & 0xF000;
                list.nodes.push_back(group);
            }
        } else if (depth == 0) {
            // Kind 0 is a word that matched no pattern. Blanks have kind 0x10, which fits neither
            // branch, so they separate words without adding a node.
            if (kind == 0)
                list.nodes.push_back(operandNode(token.text, map));
            else if (kind >= 0x3 && kind <= 0xF)
                list.nodes.push_back(operatorNode(token.type));
        }
    }
    // Tokens of a group that is never closed would be dropped silently.
    if (depth != 0) {
        error = parseFailed;
        return nullptr;
    }
    std::vector<Expression*>& nodes = list.nodes;
    // Going left to right within a level makes the operators left-associative: 8 - 3 - 2 first
    // becomes (8 - 3) - 2 and gives 3.
    for (unsigned level = 0x1000; level <= 0x6000; level += 0x1000) {
        for (std::size_t position = 0; position < nodes.size(); ++position) {
            Expression* node = nodes[position];
            if (node->level != level)
                continue;
            Expression* right = position + 1 < nodes.size() ? nodes[position + 1] : nullptr;
            // The right neighbour goes first, since removing it does not move the operator. A node
            // leaves the list as soon as the operator owns it, otherwise it would be deleted
            // twice.
            if (node->setSecond(right) && right != nullptr)
                nodes.erase(nodes.begin() + std::ptrdiff_t(position) + 1);
            Expression* left = position > 0 ? nodes[position - 1] : nullptr;
            if (node->setFirst(left) && left != nullptr) {
                nodes.erase(nodes.begin() + std::ptrdiff_t(position) - 1);
                // Removing the left neighbour shifts the operator down by one, so the position
                // follows it and the loop goes on with the node after it.
                --position;
            }
        }
    }
    if (nodes.size() != 1) {
        error = parseFailed;
        return nullptr;
    }
    Expression* result = nodes.front();
    // Emptying the list keeps its destructor from deleting the tree that is being returned.
    nodes.clear();
    return result;
}

Template::Expression* parseCondition(const StringTemplate<char>& text, Template::VariableMap& map,
                                     StringTemplate<char>& error)
{
    TokenList tokens;
    conditionTokenizer().parse(text, tokens);
    // Each group is parsed by a call of its own: a bound depth keeps the stack bounded.
    int depth = 0;
    for (const TToken& token : tokens) {
        const unsigned kind = token.type & kindMask;
        depth += kind == openGroup ? 1 : kind == closeGroup ? -1 : 0;
        if (depth > maximumGroupDepth) {
            error = parseFailed;
            return nullptr;
        }
    }
    // A null result leaves nothing to free here, as the parser deletes its own nodes when it
    // fails.
    Template::Expression* root = Template::Expression::parse(tokens, 0, tokens.count(), map, error);
    if (root == nullptr) {
        error = parseFailed;
        return nullptr;
    }
    // The parser accepts operators with missing operands. For 1 + it yields a single node without
    // a second operand, which is rejected here as <constant<1>, NULL>.
    if (!root->validate()) {
        error = "Expression '" + root->toString() + "' failed to validate";
        delete root;
        return nullptr;
    }
    return root;
}

} // namespace Engine::GLShader
