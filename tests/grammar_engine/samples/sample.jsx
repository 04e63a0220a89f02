// A small task list component
import React, { useState } from 'react';
import PropTypes from 'prop-types';

export default function TaskList({ title, initial = [] }) {
  const [tasks, setTasks] = useState(initial);
  const [draft, setDraft] = useState('');

  function add(e) {
    e.preventDefault();
    if (!draft.trim()) return;
    setTasks([...tasks, { id: Date.now(), text: draft, done: false }]);
    setDraft('');
  }

  return (
    <section className="tasks">
      <h2>{title} ({tasks.length})</h2>
      <form onSubmit={add}>
        <input value={draft} onChange={(e) => setDraft(e.target.value)} placeholder="New task" />
        <button type="submit" disabled={!draft}>Add</button>
      </form>
      <ul>
        {tasks.map((t) => (
          <li key={t.id} style={{ textDecoration: t.done ? 'line-through' : 'none' }}>
            {t.text}
          </li>
        ))}
      </ul>
      {/* empty state */}
      {tasks.length === 0 && <p className="empty">Nothing to do &mdash; yet.</p>}
    </section>
  );
}

TaskList.propTypes = { title: PropTypes.string.isRequired };
