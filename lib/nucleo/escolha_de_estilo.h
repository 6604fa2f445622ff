#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The style choice of one project job: the gallery's tab and the chosen template.
class EscolhaDeEstilo : public QObject {
    Q_OBJECT
public:
    explicit EscolhaDeEstilo(QObject* pai = nullptr) : QObject(pai) {}

    const std::optional<QString>& aba() const { return m_aba; }
    const std::optional<QString>& tipo() const { return m_tipo; }
    const std::optional<QString>& id() const { return m_id; }

    // "tipo:id" when both are set.
    std::optional<QString> codigo() const;
    // Without an id the kind is cleared too.
    void escolher(const std::optional<QString>& tipo, const std::optional<QString>& id);
    // A template of another kind than the new tab is no longer chosen.
    void trocarAba(const std::optional<QString>& aba);

signals:
    void mudou();

private:
    std::optional<QString> m_aba;
    std::optional<QString> m_tipo;
    std::optional<QString> m_id;
};
