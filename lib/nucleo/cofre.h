#pragma once

#include "base/erro.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// A write that the operating system's credential store refused.
class ErroCofre : public Erro {
public:
    ErroCofre(QString chave, QString erro);
    QString tipo() const override { return QStringLiteral("cofre"); }
    // The entry name and the store's own words for the failure.
    const QString& chave() const { return m_chave; }
    const QString& erro() const { return m_erro; }
    // "ErroCofre(<chave>): <erro>"
    QString texto() const;

private:
    QString m_chave;
    QString m_erro;
};

// The credential vault: the session token, the service key and the store credentials, kept
// in the operating system's credential store (through QtKeychain, whose plain-file fallback
// stays off) as the item "cofre_" + name. Every value written in this run is also kept in
// memory and read from there first, so a store that refuses writes (no Secret Service, a
// locked keychain) still leaves the credential usable until the program closes. No
// operation raises. Values are never logged.
class Cofre {
public:
    static QCoro::Task<> gravar(QString nome, QString valor);
    static QCoro::Task<std::optional<QString>> ler(QString nome);
    // An empty text counts as present.
    static QCoro::Task<bool> tem(QString nome);
    static QCoro::Task<> apagar(QString nome);

    // A write was refused, so at least one credential lives only in memory; never reset.
    static bool volatil();
    // The last refused write.
    static std::optional<ErroCofre> ultimoErro();

    // The item name of an entry in the credential store.
    static QString chaveDoItem(const QString& nome);
    // The service under which the items are filed.
    static QString servico();

    // The longest wait for the credential store is costuras().limiteDoCofre (it may show the
    // person an unlock prompt).
};
