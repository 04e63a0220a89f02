// Typed search box with debounced results
import * as React from "react";

interface Result {
  id: number;
  label: string;
}

type Props = {
  search: (query: string) => Promise<Result[]>;
  delay?: number;
};

export const SearchBox: React.FC<Props> = ({ search, delay = 250 }) => {
  const [query, setQuery] = React.useState<string>("");
  const [results, setResults] = React.useState<Result[]>([]);

  React.useEffect(() => {
    const timer = window.setTimeout(async () => {
      setResults(query ? await search(query) : []);
    }, delay);
    return () => window.clearTimeout(timer);
  }, [query, delay, search]);

  const onChange = (e: React.ChangeEvent<HTMLInputElement>): void => setQuery(e.target.value);

  return (
    <div role="search" aria-label={`Search ${results.length} items`}>
      <input type="text" value={query} onChange={onChange} />
      <ol>
        {results.map((r) => <li key={r.id}>{r.label}</li>)}
      </ol>
    </div>
  );
};

export default SearchBox as React.ComponentType<Props>;
