#pragma once

#include <QString>
#include <exception>
#include <utility>

// Base of the application's typed failures. The code is a text key: it names the
// message shown to the person and is what callers and tests compare.
class Erro : public std::exception {
public:
    explicit Erro(QString codigo, QString detalhe = {});
    ~Erro() override = default;

    const QString& codigo() const { return m_codigo; }
    const QString& detalhe() const { return m_detalhe; }
    // The error's family, for logs and analytics ("api", "acp", "arquivo", ...).
    virtual QString tipo() const { return QStringLiteral("erro"); }
    // The name of the error's own class ("ErroApi", "AcpErro"...), for analytics.
    virtual QString nomeDoTipo() const;
    const char* what() const noexcept override;

private:
    QString m_codigo;
    QString m_detalhe;
    mutable QByteArray m_what;
};

// A file or folder the application needs could not be made, read or written.
class ErroArquivo : public Erro {
public:
    using Erro::Erro;
    // `numero`: the system's error number (errno), read right after the call that failed.
    ErroArquivo(QString codigo, QString detalhe, int numero)
        : Erro(std::move(codigo), std::move(detalhe)), m_numero(numero) {}
    QString tipo() const override { return QStringLiteral("arquivo"); }
    // The system's error number of the failure; 0 when the system gave none. Carried as a
    // number so that the floor that raises a notice puts it in the person's words.
    int numeroDoSistema() const { return m_numero; }

private:
    int m_numero = 0;
};

// A wait ran out of time before anyone answered.
class ErroPrazo : public Erro {
public:
    using Erro::Erro;
    QString tipo() const override { return QStringLiteral("prazo"); }
};

// Text of any exception for one diagnostic line: "codigo: detalhe" or what().
QString textoDoErro(const std::exception& e);
