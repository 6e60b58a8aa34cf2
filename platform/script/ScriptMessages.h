/*
 * Builds the script engine's user-facing error texts as Spanish QStrings, one stateless inline
 * function per kind of error, so they can be called in any order. Most take the offending name,
 * type or text and splice it into a fixed sentence. Names go through q and so appear between
 * single quotes, while phrases such as the arguments of expected or cannotConvert are inserted as
 * given. The later group covers failures while a script runs, such as division by zero, bad
 * indexes, exhausted time or memory budgets and texts that cannot be parsed.
 */
#pragma once
// The script engine's error texts, in one place.

#include <QString>

namespace qev::script::msg {

// Wraps s in single quotes, e.g. q("x") gives 'x'. Every message that names an identifier, type,
// operator or offending text quotes it through here.
inline QString q(const QString& s) {
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

inline QString undeclared(const QString& n) {
    return QStringLiteral("Identificador no declarado: ") + q(n);
}
inline QString redeclared(const QString& n) {
    return QStringLiteral("Identificador redeclarado: ") + q(n);
}
inline QString incompatible(const QString& a, const QString& b) {
    return QStringLiteral("Tipos incompatibles: ") + q(a) + QStringLiteral(" y ") + q(b);
}
// Neither what nor found goes through q, so any quoting they need must already be in the
// arguments.
inline QString expected(const QString& what, const QString& found) {
    return QStringLiteral("Se esperaba ") + what + QStringLiteral(" pero se encontró ") + found;
}
// Both the operator and the type are quoted, e.g. notApplicable("not", "Real") gives Operador
// 'not' no aplicable al tipo 'Real'.
inline QString notApplicable(const QString& op, const QString& type) {
    return QStringLiteral("Operador ") + q(op) + QStringLiteral(" no aplicable al tipo ") + q(type);
}
inline QString tooManyArguments(const QString& n) {
    return QStringLiteral("Demasiados parámetros en la llamada a ") + q(n);
}
inline QString notEnoughArguments(const QString& n) {
    return QStringLiteral("Faltan parámetros en la llamada a ") + q(n);
}
inline QString notAssignable() {
    return QStringLiteral("No se puede asignar a esta expresión");
}
inline QString varArgument() {
    return QStringLiteral("El parámetro por referencia debe ser una variable");
}
inline QString constantExpected() {
    return QStringLiteral("Se esperaba una expresión constante");
}
inline QString tooComplex() {
    return QStringLiteral("Expresión demasiado compleja");
}
// The quoted word starts the sentence, e.g. outsideLoop("Break") gives 'Break' fuera de un bucle.
inline QString outsideLoop(const QString& w) {
    return q(w) + QStringLiteral(" fuera de un bucle");
}
inline QString noMember(const QString& cls, const QString& n) {
    return QStringLiteral("La clase ") + q(cls) + QStringLiteral(" no tiene el miembro ") + q(n);
}
inline QString notAValue() {
    return QStringLiteral("Se esperaba un valor");
}
inline QString notCallable(const QString& n) {
    return q(n) + QStringLiteral(" no se puede llamar");
}
inline QString unsatisfiedForward(const QString& n) {
    return QStringLiteral("Declaración adelantada sin cuerpo: ") + q(n);
}
inline QString ordinalExpected() {
    return QStringLiteral("Se esperaba un tipo ordinal");
}
// d is appended bare, unlike most other name-taking messages here.
inline QString invalidDeclaration(const QString& d) {
    return QStringLiteral("Declaración no válida: ") + d;
}
inline QString readOnly(const QString& n) {
    return QStringLiteral("La propiedad ") + q(n) + QStringLiteral(" es de solo lectura");
}

// from and to are inserted unquoted, whereas invalidCast quotes its target type.
inline QString cannotConvert(const QString& from, const QString& to) {
    return QStringLiteral("No se puede convertir ") + from + QStringLiteral(" en ") + to;
}
inline QString divisionByZero() {
    return QStringLiteral("División por cero");
}
// The index is printed in decimal between parentheses, e.g. 7 gives Índice fuera de rango (7), and
// a negative index keeps its minus sign.
inline QString indexOutOfRange(qint64 i) {
    return QStringLiteral("Índice fuera de rango (") + QString::number(i) + QLatin1Char(')');
}
inline QString nilObject() {
    return QStringLiteral("Referencia a objeto nil");
}
inline QString invalidObject() {
    return QStringLiteral("Referencia a objeto no válida");
}
inline QString invalidCast(const QString& to) {
    return QStringLiteral("Conversión de tipo no válida a ") + q(to);
}
inline QString stringTooLong() {
    return QStringLiteral("Cadena demasiado larga");
}
inline QString arrayTooLong() {
    return QStringLiteral("Matriz demasiado grande");
}
inline QString stackOverflow() {
    return QStringLiteral("Desbordamiento de la pila de llamadas");
}
// budgetExceeded, runCancelled and memoryExceeded give three distinct reasons for stopping a run:
// the time limit, the user, and the memory limit.
inline QString budgetExceeded() {
    return QStringLiteral("Ejecución interrumpida: el script ha superado su tiempo máximo");
}
inline QString runCancelled() {
    return QStringLiteral("Ejecución interrumpida por el usuario");
}
inline QString memoryExceeded() {
    return QStringLiteral("Ejecución interrumpida: el script ha superado su memoria máxima");
}
inline QString internalFailure() {
    return QStringLiteral("Error interno del intérprete de scripts");
}
// notInteger, notFloat and notDate quote the text that failed to parse, so leading or trailing
// spaces in it stay visible to the user.
inline QString notInteger(const QString& s) {
    return q(s) + QStringLiteral(" no es un número entero válido");
}
inline QString notFloat(const QString& s) {
    return q(s) + QStringLiteral(" no es un número real válido");
}
inline QString notDate(const QString& s) {
    return q(s) + QStringLiteral(" no es una fecha válida");
}
inline QString invalidFormat(const QString& f) {
    return QStringLiteral("Formato no válido: ") + q(f);
}
inline QString invalidDate() {
    return QStringLiteral("Fecha no válida");
}
inline QString hostFailure() {
    return QStringLiteral("Error no identificado en una función del programa");
}
// The routine name is quoted, as in every other message that names something the script referred
// to.
inline QString unknownRoutine(const QString& n) {
    return QStringLiteral("No existe la rutina ") + q(n);
}

} // namespace qev::script::msg
