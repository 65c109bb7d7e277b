// The conditions of the shader-template directives if and elif: small integer expressions over
// template variables, integer and boolean literals and light-type names, parsed once per template
// load and evaluated once per generated configuration.
#pragma once

#include "engine/gl/shader_template.h"
#include "interface/string_interface.h"
#include "string/tokenizer.h"

namespace Engine::GLShader {

class Template::Expression : public IToString
{
public:
    explicit Expression(unsigned level = 0) : level(level) {}
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;
    virtual ~Expression() = default;

    StringTemplate<char> toString() const override = 0;
    // values are a user configuration's values, lightType the type of the enclosing loop's light.
    virtual int evaluate(const IntArray& values, unsigned lightType) const = 0;
    virtual bool setFirst(Expression* node) = 0;
    virtual bool setSecond(Expression* node) = 0;
    virtual bool validate() const = 0;

    // Parses tokens first .. end - 1 into one tree; null with the error text set when it fails.
    static Expression* parse(const TokenList& tokens, unsigned first, unsigned end, VariableMap& map,
                             StringTemplate<char>& error);

    // 0 for operands and parenthesised groups, 0x1000 times the reduction level for operators.
    unsigned level;
};

// A condition text as an expression tree owned by the caller, or null with the error text set.
Template::Expression* parseCondition(const StringTemplate<char>& text, Template::VariableMap& map,
                                     StringTemplate<char>& error);

class Template::BinaryExpression : public Expression
{
public:
    using Expression::Expression;
    StringTemplate<char> toString() const override;
    bool setFirst(Expression* node) override;
    bool setSecond(Expression* node) override;
    bool validate() const override;

protected:
    std::unique_ptr<Expression> first, second;
};

// The twelve operators over two operands differ only in how they combine the two values.
#define VESTREL_BINARY_EXPRESSION(Name)                                                                      \
    class Template::Name : public BinaryExpression                                                           \
    {                                                                                                        \
    public:                                                                                                  \
        using BinaryExpression::BinaryExpression;                                                            \
        int evaluate(const IntArray& values, unsigned lightType) const override;                             \
    };
VESTREL_BINARY_EXPRESSION(SumExpression)
VESTREL_BINARY_EXPRESSION(DifferenceExpression)
VESTREL_BINARY_EXPRESSION(ProductExpression)
VESTREL_BINARY_EXPRESSION(QuotientExpression)
VESTREL_BINARY_EXPRESSION(GreaterExpression)
VESTREL_BINARY_EXPRESSION(GreaterOrEqualExpression)
VESTREL_BINARY_EXPRESSION(LessExpression)
VESTREL_BINARY_EXPRESSION(LessOrEqualExpression)
VESTREL_BINARY_EXPRESSION(EqualExpression)
VESTREL_BINARY_EXPRESSION(NotEqualExpression)
VESTREL_BINARY_EXPRESSION(AndExpression)
VESTREL_BINARY_EXPRESSION(OrExpression)
#undef VESTREL_BINARY_EXPRESSION

class Template::NegationExpression : public Expression
{
public:
    using Expression::Expression;
    StringTemplate<char> toString() const override;
    int evaluate(const IntArray& values, unsigned lightType) const override;
    bool setFirst(Expression* node) override;
    bool setSecond(Expression* node) override;
    bool validate() const override;

private:
    std::unique_ptr<Expression> inner;
};

// The operands: no operator takes them apart.
class Template::ConstantExpression : public Expression
{
public:
    explicit ConstantExpression(int value) : value(value) {}
    StringTemplate<char> toString() const override;
    int evaluate(const IntArray& values, unsigned lightType) const override;
    bool setFirst(Expression*) override { return false; }
    bool setSecond(Expression*) override { return false; }
    bool validate() const override { return true; }

    int value;
};

class Template::VariableExpression : public Expression
{
public:
    VariableExpression(const StringTemplate<char>& name, unsigned index) : name(name), index(index) {}
    StringTemplate<char> toString() const override;
    int evaluate(const IntArray& values, unsigned lightType) const override;
    bool setFirst(Expression*) override { return false; }
    bool setSecond(Expression*) override { return false; }
    bool validate() const override { return true; }

    StringTemplate<char> name;
    unsigned index;
};

class Template::LightTypeExpression : public Expression
{
public:
    explicit LightTypeExpression(Light::Type type) : type(type) {}
    StringTemplate<char> toString() const override;
    int evaluate(const IntArray& values, unsigned lightType) const override;
    bool setFirst(Expression*) override { return false; }
    bool setSecond(Expression*) override { return false; }
    bool validate() const override { return true; }

    Light::Type type;
};

} // namespace Engine::GLShader
