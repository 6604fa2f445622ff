#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// One answer on the window channel, as the launcher's method codec knows them: a Boolean,
// no value at all, the not-implemented answer, or an error with its code.
struct RespostaDoCanal {
    enum class Tipo { valor, vazia, naoImplementada, erro };
    Tipo tipo = Tipo::vazia;
    bool valor = false;
    QString erro;

    static RespostaDoCanal de(bool valor) { return {Tipo::valor, valor, {}}; }
    static RespostaDoCanal naoImplementada() { return {Tipo::naoImplementada, false, {}}; }
    static RespostaDoCanal falha(const QString& codigo) { return {Tipo::erro, false, codigo}; }
    bool operator==(const RespostaDoCanal&) const = default;
};

// The window channel "tolvendo/janela": the one way the app library asks the launcher for
// something only the launcher's window can do. The launcher registers a handler at start;
// calls pass a method name and an argument value by value and are answered at once.
class CanalDaJanela {
public:
    static const QString nome;

    using Manipulador =
        std::function<RespostaDoCanal(const QString& metodo, const QVariant& argumentos)>;

    // Serves the channel with `manipulador`, replacing any earlier one; an empty one stops
    // serving it.
    static void registrar(Manipulador manipulador);

    // The handler's answer, or none when nothing serves the channel (the library runs
    // without its launcher). What the handler throws reaches the caller.
    static std::optional<RespostaDoCanal> invocar(const QString& metodo,
                                                  const QVariant& argumentos = {});
};
