#pragma once

#include <QMargins>
#include <QScrollArea>

class QVBoxLayout;

// A screen's page: it scrolls vertically, and its content is one column centred in the width,
// at most `larguraMaxima` wide, inside the padding `recuo`. The page draws no background of its
// own: the shell's shows through.
class PaginaDeTela : public QScrollArea {
    Q_OBJECT
public:
    struct Dados {
        int larguraMaxima = 780;
        QMargins recuo{40, 44, 40, 60};
    };

    explicit PaginaDeTela(Dados dados, QWidget* pai = nullptr);

    // The column: add the content top to bottom; spacing is 0, gaps are the caller's.
    QVBoxLayout* coluna() const { return m_coluna; }
    QWidget* miolo() const { return m_miolo; }

private:
    QWidget* m_miolo;
    QVBoxLayout* m_coluna;
};

// Takes every item out of `layout` and deletes the widgets and layouts it held.
void esvaziarLayout(QLayout* layout);
