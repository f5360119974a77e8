#pragma once
// The recent scripts of the main window: the scripts last written, opened or replayed, most
// recent first, each to open in the viewer or to replay again.
#include "Corvane.Controls.h"

#include <QListWidget>
#include <QPushButton>

namespace Corvane {

class TRecentesPanel : public TPanel {
  Q_OBJECT
public:
  explicit TRecentesPanel(QWidget* aParent);

  // Reads the list again from the user's settings; hidden while it is empty.
  void Atualizar();
  // The file of the selected line; empty when none.
  QString Selecionado() const;

  TLabel* lblRecentes;
  QListWidget* lstRecentes;
  QPushButton* btnAbrirRecente;
  QPushButton* btnReproduzirRecente;

signals:
  void Abrir(const QString& aFileName);
  void Reproduzir(const QString& aFileName);
};

}  // namespace Corvane
